#pragma once

#include <string>

namespace vantle {

struct HostName {
    // This machine's name as the system knows it; empty when it cannot be read.
    static std::string current();
};

} // namespace vantle
