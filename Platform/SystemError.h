#pragma once

#include <string>
#include <system_error>

namespace vantle {

// A failed system call: the call's name and the error number it gave. The one type in which the
// platform reports a call that failed, files included.
struct SystemError {
    std::string operation;
    int code = 0;

    // The error of the call that just failed, from errno.
    static SystemError last(std::string operation);
    // The shape users see for every failed platform call: "<call> 실패 (시스템 오류 <n>)".
    std::string message() const;
    // The system's words for the error number ("No such file or directory"), for a message that
    // already says what failed.
    std::string systemWords() const;

    // Whether the error number is `kind`, as an std::error_code compares.
    friend bool operator==(const SystemError& error, std::errc kind) {
        return error.code == static_cast<int>(kind);
    }
    friend bool operator==(const SystemError&, const SystemError&) = default;
};

} // namespace vantle
