#include "Platform/SystemError.h"

#include <cerrno>

namespace vantle {

SystemError SystemError::last(std::string operation) {
    return SystemError{std::move(operation), errno};
}

std::string SystemError::message() const {
    return operation + " 실패 (시스템 오류 " + std::to_string(code) + ")";
}

std::string SystemError::systemWords() const {
    return std::generic_category().message(code);
}

} // namespace vantle
