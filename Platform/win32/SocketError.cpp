#include "Platform/SocketError.h"

#include <utility>
#include <winsock2.h>

namespace vantle {

// Winsock's own numbers are already the kinds callers compare.
SocketError::SocketError(std::string operation, int error)
    : failed{std::move(operation), error}, code_(error),
      message_(failed.operation + " 실패 (WSA 오류 " + std::to_string(error) + ")") {}

SocketError SocketError::fromErrno(std::string operation) {
    return SocketError(std::move(operation), WSAGetLastError());
}

} // namespace vantle
