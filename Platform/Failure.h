#pragma once

#include <string>

namespace vantle {

// Why something the user asked for was refused or failed, in words for the user. The one type for
// failures that end as a message on a device or the command line; a failed system call is a
// SystemError, which names the call and its code.
struct Failure {
    std::string message;

    friend bool operator==(const Failure&, const Failure&) = default;
};

} // namespace vantle
