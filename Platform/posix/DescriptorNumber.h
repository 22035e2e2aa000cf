#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/SystemHandle.h"

#include <utility>

namespace vantle {

// On Linux a SystemHandle is the descriptor number itself; these are the one place that turns one into
// the other, for the bodies that hand it to the system.
constexpr int descriptorOf(SystemHandle handle) {
    return static_cast<int>(std::to_underlying(handle));
}

inline int descriptorOf(const FileDescriptor& file) {
    return descriptorOf(file.handle());
}

// A negative number (a failed call's result) is no handle.
constexpr SystemHandle handleOf(int descriptor) {
    return descriptor < 0 ? SystemHandle::none : SystemHandle{descriptor};
}

} // namespace vantle
