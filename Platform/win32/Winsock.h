#pragma once

namespace vantle {

// Winsock is started once for the whole process, before its first socket or address conversion, asking
// for version 2.2, and never shut down: sockets live until the process ends.
struct Winsock {
    // Throws SocketError "WSAStartup" with the start-up's own error, on this and every later call, when
    // the one start-up failed.
    static void start();
};

} // namespace vantle
