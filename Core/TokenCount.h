#pragma once

#include <cstdint>
#include <string>

namespace vantle {

// Token counts shortened for display: 950, 1.5K, 12K, 3.2M.
struct TokenCount {
    static std::string text(std::int64_t count);
};

} // namespace vantle
