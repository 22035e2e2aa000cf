#include "Platform/win32/Winsock.h"

#include "Platform/SocketError.h"

#include <winsock2.h>

namespace vantle {

void Winsock::start() {
    // A static's initialiser runs once, also when several threads reach it at the same time.
    static const int failure = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (failure != 0)
        throw SocketError("WSAStartup", failure);
}

} // namespace vantle
