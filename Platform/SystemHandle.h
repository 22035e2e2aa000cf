#pragma once

#include <cstdint>

namespace vantle {

// How the system names something open: a file, a pipe, a terminal, a socket, a process to wait for.
// Only Platform's bodies for the system make one or look inside it (a descriptor number on Linux; a
// HANDLE or SOCKET fits as well); everyone else keeps it, compares it, hashes it and hands it back.
// Whoever owns what it names holds it in a FileDescriptor, a Socket or a ProcessHandle.
enum class SystemHandle : std::intptr_t { none = -1 };

} // namespace vantle
