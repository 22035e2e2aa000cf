/*
 * Joins, splits and compares paths purely as text, with "/" as the separator.
 */
#include "Platform/PathText.h"

namespace vantle {

bool PathText::isAbsolute(std::string_view path) {
    return path.starts_with('/');
}

std::string PathText::inside(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.ends_with('/'))
        path += '/';
    return path + std::string(name);
}

std::string PathText::program(std::string_view name) {
    return std::string(name);
}

std::string_view PathText::fileName(std::string_view path) {
    // A path without a slash is returned whole, as npos + 1 is 0.
    return path.substr(path.rfind('/') + 1);
}

// Compares byte for byte, so case matters.
bool PathText::sameFileName(std::string_view a, std::string_view b) {
    return a == b;
}

} // namespace vantle
