#pragma once

#include <sys/stat.h>

namespace vantle::test {

// Sets the process's file-creation mask for one test and restores the one before when it ends.
struct UmaskScope {
    explicit UmaskScope(mode_t mask) : previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

    mode_t previous;
};

} // namespace vantle::test
