/*
 * Turns a std::error_code into a SystemError, choosing the numbering by the code's category.
 */
#include "Platform/SystemError.h"

#include <utility>

namespace vantle {

SystemError SystemError::of(std::string operation, std::error_code error) {
    if (error.category() == std::system_category())
        return SystemError{std::move(operation), error.value()};
    // A generic-category code keeps its number here.
    return ofKind(std::move(operation), static_cast<std::errc>(error.default_error_condition().value()));
}

} // namespace vantle
