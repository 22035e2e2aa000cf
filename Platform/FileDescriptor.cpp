/*
 * Moves ownership by leaving the source empty.
 */
#include "Platform/FileDescriptor.h"

#include <utility>

namespace vantle {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this check, self-assignment would close the handle being kept.
    if (this != &other) {
        reset();
        handle_ = other.release();
    }
    return *this;
}

SystemHandle FileDescriptor::release() {
    return std::exchange(handle_, SystemHandle::none);
}

} // namespace vantle
