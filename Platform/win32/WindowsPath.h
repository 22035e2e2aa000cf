#pragma once

#include <algorithm>
#include <string>

namespace vantle {

// A path as Windows' process calls take it: the program keeps "/" where the user or the code wrote it,
// while an application name or a working folder must use "\".
inline std::string windowsPathOf(std::string path) {
    std::ranges::replace(path, '/', '\\');
    return path;
}

} // namespace vantle
