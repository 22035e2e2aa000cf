#pragma once

#include <string>
#include <system_error>

namespace vantle {

// A failed system call: the call's name and the error number it gave. The one type in which the
// platform reports a call that failed, files included. The number is the system's own: errno on
// POSIX, the Windows error code on Windows, so that the text names what the system said.
struct SystemError {
    // POSIX has one numbering; a Windows program meets two, the system's error codes and the errno
    // values of its C runtime (std::filesystem's generic errors, a kind the program refuses with).
    enum class Numbering { system, cRuntime };

    std::string operation;
    int code = 0;
    Numbering numbering = Numbering::system;

    // The error of the system call that just failed: errno on POSIX, GetLastError() on Windows.
    static SystemError last(std::string operation);
    // An error of the given kind that the program itself refuses with, in the C library's numbering.
    static SystemError ofKind(std::string operation, std::errc kind);
    // The error an std::error_code holds, in its category's numbering.
    static SystemError of(std::string operation, std::error_code error);

    // The shape users see for every failed platform call: "<call> 실패 (시스템 오류 <n>)", and on
    // Windows for the system's own codes "<call> 실패 (Windows 오류 <n>)".
    std::string message() const;
    // Words for the error number alone, in Korean as the node speaks, for a message that already says
    // what failed: Windows' own sentence where Windows has it in Korean, else the node's words for the
    // error's kind ("파일이나 폴더가 없어요", ErrorWords), else the number ("Windows 오류 <n>",
    // "시스템 오류 <n>").
    std::string systemWords() const;

    // Whether the error is of `kind`, as an std::error_code compares.
    friend bool operator==(const SystemError& error, std::errc kind);
    friend bool operator==(const SystemError&, const SystemError&) = default;
};

} // namespace vantle
