/*
 * Rewrites, tests and joins Windows paths as text, and lists the roots of the fixed drives by
 * asking the system. Either slash counts as a separator when a path is taken apart, while a join
 * adds a backslash. What makes a drive path absolute is left to DrivePath.
 */
#include "Platform/PathForm.h"

#include "Platform/DrivePath.h"
#include "Platform/Unicode.h"

#include <windows.h>

namespace vantle {

namespace {

bool isSlash(char c) {
    return c == '\\' || c == '/';
}

// "\\?\" (a path taken verbatim) or "\\.\" (the device namespace), with either slash.
bool beginsWithNamespacePrefix(std::string_view path) {
    return path.size() >= 4 && isSlash(path[0]) && isSlash(path[1]) && (path[2] == '?' || path[2] == '.') &&
           isSlash(path[3]);
}

bool beginsWithUNC(std::string_view path) {
    // The fourth character must be a slash, so a name such as "uncle" does not pass.
    return path.size() >= 4 && Unicode::lowercased(path.substr(0, 3)) == "unc" && isSlash(path[3]);
}

} // namespace

std::optional<std::string> PathForm::plain(std::string_view path) {
    if (!beginsWithNamespacePrefix(path))
        return std::string(path);
    const std::string_view rest = path.substr(4);
    if (DrivePath::isAbsolute(rest))
        return std::string(rest);
    // From \\?\UNC\server\share the first cut leaves UNC\server\share; dropping four more
    // characters and putting two backslashes in front gives \\server\share.
    if (beginsWithUNC(rest))
        return "\\\\" + std::string(rest.substr(4));
    // What names neither a drive nor a share, such as \\.\pipe\name, has no plain form.
    return std::nullopt;
}

bool PathForm::isAbsolute(std::string_view path) {
    return DrivePath::isAbsolute(path) || path.starts_with("\\\\") || path.starts_with("//");
}

bool PathForm::isLocalAbsolute(std::string_view path) {
    return DrivePath::isAbsolute(path);
}

std::string PathForm::inside(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || !isSlash(path.back()))
        path += '\\';
    return path + std::string(name);
}

std::string PathForm::program(std::string_view name) {
    return std::string(name) + ".exe";
}

std::string_view PathForm::fileName(std::string_view path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name; a trailing slash gives
    // an empty one.
    return path.substr(path.find_last_of("\\/") + 1);
}

std::optional<std::string> PathForm::root(std::string_view path) {
    return DrivePath::root(path);
}

std::string PathForm::comparable(std::string_view path) {
    return Unicode::lowercased(path);
}

std::vector<std::string> PathForm::fixedRoots() {
    std::vector<std::string> roots;
    const DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        // Bit 0 stands for A:, so a mask of 12 (bits 2 and 3) names C: and D:. A failed call gives
        // 0 and so no roots.
        if ((drives & (DWORD{1} << letter)) == 0) {
            continue;
        }
        const std::string root{static_cast<char>('A' + letter), ':', '\\'};
        const wchar_t wideRoot[] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', L'\0'};
        if (GetDriveTypeW(wideRoot) == DRIVE_FIXED) {
            roots.push_back(root);
        }
    }
    return roots;
}

} // namespace vantle
