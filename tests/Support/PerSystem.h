#pragma once

#include "Platform/SystemName.h"

namespace vantle::test {

// What each system answers where the two differ, so that one table of cases serves both builds.
template <class Value>
struct PerSystem {
    Value onLinux;
    Value onWindows;

    const Value& here() const {
        return SystemName::family == SystemName::Family::windows ? onWindows : onLinux;
    }
};

} // namespace vantle::test
