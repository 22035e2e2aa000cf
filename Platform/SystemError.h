#pragma once

#include <string>

namespace vantle {

// A failed system call: the call's name and the error number it gave. Its description keeps the
// shape users see for every failed platform call ("<call> 실패 (시스템 오류 <n>)").
struct SystemError {
    std::string operation;
    int code = 0;

    // The error of the call that just failed, from errno.
    static SystemError last(std::string operation);
    std::string description() const;
};

} // namespace vantle
