#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Windows' absolute paths as devices send them: a drive letter and a colon, then the path with "/" or
// "\" between names. The rules are plain text, so they hold the same whichever system reads them.
struct DrivePath {
    // A letter, a colon and a separator. A bare "C:" (the drive's current folder), paths from a
    // separator and UNC paths ("\\server\share") are not absolute.
    static bool isAbsolute(std::string_view path);
    // A drive's root given as itself ("c:", "C:\", "c:/") in its normal form "C:/"; none for anything else.
    static std::optional<std::string> root(std::string_view path);
};

} // namespace vantle
