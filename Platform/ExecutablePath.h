#pragma once

#include "Platform/ProcessID.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Where the running executable lies, and the files beside it.
struct ExecutablePath {
    // The running executable's full path; none when it cannot be read whole.
    static std::optional<std::string> current();
    // The full path of the program that the process runs, also when an update has since replaced
    // the file; none when it cannot be read.
    static std::optional<std::string> of(ProcessID process);
    // `name` in the folder of `path`.
    static std::string sibling(std::string_view name, std::string_view path);
};

} // namespace vantle
