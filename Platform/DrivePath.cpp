/*
 * Judges drive paths from their leading characters and length alone, without asking a file system,
 * so the named drive need not exist.
 */
#include "Platform/DrivePath.h"

namespace vantle {

namespace {

bool isASCIILetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool beginsWithDrive(std::string_view path) {
    return path.size() >= 2 && isASCIILetter(path[0]) && path[1] == ':';
}

} // namespace

bool DrivePath::isAbsolute(std::string_view path) {
    return beginsWithDrive(path) && path.size() >= 3 && isSeparator(path[2]);
}

std::optional<std::string> DrivePath::root(std::string_view path) {
    // Three characters at most pass: "c:\" goes on to become "C:/", while "c:\a" is too long and
    // "c:a" lacks the separator.
    if (!beginsWithDrive(path) || path.size() > 3 || (path.size() == 3 && !isSeparator(path[2]))) {
        return std::nullopt;
    }
    const char letter = path[0] >= 'a' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
    return std::string{letter, ':', '/'};
}

} // namespace vantle
