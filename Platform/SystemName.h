#pragma once

#include <string>

namespace vantle {

struct SystemName {
    // The family of systems this build is for, fixed when it is compiled (each system's body defines it),
    // for the rules that differ by system rather than by what the system answers.
    enum class Family { posix, windows };
    static const Family family;

    // The name of the running operating system as it gives it ("Linux"); "Linux" when it cannot be read.
    // "Windows" on every Windows.
    static std::string current();
};

} // namespace vantle
