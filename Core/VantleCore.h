#pragma once

namespace vantle {

// The session model library itself.
struct VantleCore {
    static constexpr const char* version = "0.1.0";
};

} // namespace vantle
