#pragma once

#include <stdexcept>
#include <string>

namespace vantle {

// Why a wire value could not be read: where in the document (a key path such as
// "state.workspaces[0].id", empty for the document itself) and what was wrong there.
class WireDecodingError : public std::runtime_error {
public:
    WireDecodingError(std::string path, std::string description);

    const std::string& path() const { return path_; }
    const std::string& description() const { return description_; }

    // The same error seen from the value that holds this one under key (or index).
    WireDecodingError inside(std::string_view key) const;
    WireDecodingError inside(std::size_t index) const;

private:
    std::string path_;
    std::string description_;
};

} // namespace vantle
