#pragma once

#include "Platform/SystemError.h"

#include <exception>
#include <string>

namespace vantle {

// A failed socket call: the call's name and the error the system gave. The text names the system's
// own error, in SystemError's words; code() gives its kind in the Winsock numbering (a refused
// connect is 10061 on every system), so that callers compare kinds the same wherever the node runs.
// A system error without a Winsock counterpart keeps its own number as its kind.
class SocketError : public std::exception {
public:
    // `error` is the system's own number for the failure.
    SocketError(std::string operation, int error);

    // The error of the call that just failed.
    static SocketError fromErrno(std::string operation);

    const std::string& operation() const { return failed.operation; }
    int code() const { return code_; }
    // "connect 실패 (시스템 오류 111)".
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const SocketError& other) const {
        return failed.operation == other.failed.operation && code_ == other.code_;
    }

    static constexpr int interrupted = 10004;
    static constexpr int invalidArgument = 10022;
    static constexpr int wouldBlock = 10035;
    static constexpr int timedOut = 10060;
    static constexpr int connectionRefused = 10061;

private:
    SystemError failed;
    int code_;
    std::string message_;
};

} // namespace vantle
