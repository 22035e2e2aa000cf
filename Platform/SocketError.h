#pragma once

#include <exception>
#include <string>

namespace vantle {

// A failed socket call: the call's name and its error code. Codes are given in the
// Winsock numbering (a refused connect is 10061 on every system), so that messages and
// callers read the same wherever the node runs; a system error without a Winsock
// counterpart keeps its own number.
class SocketError : public std::exception {
public:
    SocketError(std::string operation, int code);

    // The error of the call that just failed, from errno.
    static SocketError fromErrno(std::string operation);
    static SocketError fromErrno(std::string operation, int error);

    const std::string& operation() const { return operation_; }
    int code() const { return code_; }
    // "connect 실패 (WSA 오류 10061)".
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const SocketError& other) const {
        return operation_ == other.operation_ && code_ == other.code_;
    }

    static constexpr int interrupted = 10004;
    static constexpr int invalidArgument = 10022;
    static constexpr int wouldBlock = 10035;
    static constexpr int timedOut = 10060;
    static constexpr int connectionRefused = 10061;

private:
    std::string operation_;
    int code_;
    std::string description_;
};

} // namespace vantle
