/*
 * Tests, joins and compares Windows paths purely as text, without asking the system, so a path
 * need not exist.
 */
#include "Platform/PathText.h"

#include <algorithm>

namespace vantle {

namespace {

bool isSlash(char c) {
    return c == '\\' || c == '/';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char lowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool PathText::isAbsolute(std::string_view path) {
    // The slash is required: "C:a" is relative to the current folder of drive C. The size test
    // comes first and keeps the indexing in range.
    const bool driveRooted = path.size() >= 3 && isLetter(path[0]) && path[1] == ':' && isSlash(path[2]);
    return driveRooted || path.starts_with("\\\\") || path.starts_with("//");
}

std::string PathText::inside(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // The empty test must come first, since back() needs at least one character.
    if (path.empty() || !isSlash(path.back()))
        path += '\\';
    return path + std::string(name);
}

std::string_view PathText::fileName(std::string_view path) {
    return path.substr(path.find_last_of("\\/") + 1);
}

bool PathText::sameFileName(std::string_view a, std::string_view b) {
    // Only A to Z are folded; other bytes, those of UTF-8 letters included, must match exactly.
    return std::ranges::equal(a, b, [](char x, char y) { return lowerCase(x) == lowerCase(y); });
}

std::string PathText::program(std::string_view name) {
    return std::string(name) + ".exe";
}

} // namespace vantle
