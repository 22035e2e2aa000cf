#pragma once

#include <string>

namespace vantle {

struct SystemName {
    // The name of the running operating system as it gives it ("Linux"); "Linux" when it cannot be read.
    // "Windows" on every Windows.
    static std::string current();
};

} // namespace vantle
