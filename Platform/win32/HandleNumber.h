#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/SystemHandle.h"

// Winsock's header comes first: windows.h would otherwise bring the old one.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <utility>

namespace vantle {

// On Windows a SystemHandle carries a HANDLE (files, pipes, processes, events) or a SOCKET; these are
// the one place that turns one into the other, for the bodies that hand it to the system. Both kinds
// of "nothing open" (INVALID_HANDLE_VALUE, INVALID_SOCKET, a null HANDLE) become SystemHandle::none.
inline HANDLE windowsHandleOf(SystemHandle handle) {
    return handle == SystemHandle::none ? INVALID_HANDLE_VALUE
                                        : reinterpret_cast<HANDLE>(std::to_underlying(handle));
}

inline HANDLE windowsHandleOf(const FileDescriptor& file) {
    return windowsHandleOf(file.handle());
}

inline SOCKET socketOf(SystemHandle handle) {
    return handle == SystemHandle::none ? INVALID_SOCKET : static_cast<SOCKET>(std::to_underlying(handle));
}

inline SystemHandle handleOf(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE || handle == nullptr
               ? SystemHandle::none
               : SystemHandle{reinterpret_cast<std::intptr_t>(handle)};
}

inline SystemHandle handleOf(SOCKET socket) {
    return socket == INVALID_SOCKET ? SystemHandle::none : SystemHandle{static_cast<std::intptr_t>(socket)};
}

} // namespace vantle
