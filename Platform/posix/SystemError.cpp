#include "Platform/SystemError.h"

#include "Platform/ErrorWords.h"

#include <cerrno>
#include <utility>

namespace vantle {

SystemError SystemError::last(std::string operation) {
    return SystemError{std::move(operation), errno};
}

// The system's numbering is errno itself.
SystemError SystemError::ofKind(std::string operation, std::errc kind) {
    return SystemError{std::move(operation), static_cast<int>(kind)};
}

std::string SystemError::message() const {
    return operation + " 실패 (시스템 오류 " + std::to_string(code) + ")";
}

// The C library's words are English in the locale the node runs in; the node's own words are Korean.
std::string SystemError::systemWords() const {
    return ErrorWords::ofNumber(code);
}

bool operator==(const SystemError& error, std::errc kind) {
    return error.code == static_cast<int>(kind);
}

} // namespace vantle
