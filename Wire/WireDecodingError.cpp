/*
 * Builds errors whose path grows from the inside out: each enclosing value calls inside(), which
 * returns a new error with its key or index in front.
 */
#include "Wire/WireDecodingError.h"

namespace vantle {

namespace {

std::string describe(const std::string& path, const std::string& description) {
    return path.empty() ? description : path + ": " + description;
}

} // namespace

WireDecodingError::WireDecodingError(std::string path, std::string description)
    : std::runtime_error(describe(path, description)), path_(std::move(path)),
      description_(std::move(description)) {}

WireDecodingError WireDecodingError::inside(std::string_view key) const {
    std::string outer(key);
    // A dot goes only before a key: "id" inside index 0 becomes "[0].id", and that inside
    // "workspaces" becomes "workspaces[0].id".
    if (!path_.empty() && path_.front() != '[')
        outer += '.';
    return {outer + path_, description_};
}

WireDecodingError WireDecodingError::inside(std::size_t index) const {
    std::string outer = "[" + std::to_string(index) + "]";
    if (!path_.empty() && path_.front() != '[')
        outer += '.';
    return {outer + path_, description_};
}

} // namespace vantle
