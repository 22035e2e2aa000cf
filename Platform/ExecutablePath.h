#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Where the running executable lies, and the files beside it.
struct ExecutablePath {
    // The running executable's full path; none when it cannot be read whole.
    static std::optional<std::string> current();
    // `name` in the folder of `path`.
    static std::string sibling(std::string_view name, std::string_view path);
};

} // namespace vantle
