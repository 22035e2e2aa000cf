#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// How this system writes paths in text and tells two of them apart. Linux: paths begin with "/",
// folders are separated with "/", programs have bare names, and names differing in case are
// different files. Windows: paths begin with a drive ("C:\", see DrivePath) or a network share
// ("\\server\share"), folders are separated with "\" ("/" is read as well), programs end in ".exe",
// and names are compared without regard to case.
struct PathForm {
    // Whether `path` names the same place from any working folder. On Linux it begins with "/"; on
    // Windows with a drive letter, ":" and either slash, or with "\\" or "//" (a network share).
    static bool isAbsolute(std::string_view path);
    // An absolute path on this machine's own file systems, for checking the paths devices send: on
    // Windows only the drive form, so that a network share is refused before anything reaches it.
    static bool isLocalAbsolute(std::string_view path);
    // The path as programs commonly write it. On Windows a path in the system's verbatim or device form,
    // with a drive or a network share behind it, without that prefix ("\\?\C:\a" is "C:\a",
    // "\\?\UNC\server\share" is "\\server\share"); none for such a path with neither behind it (a
    // volume, a pipe, a disk), which no folder of the user's is named by. Any other path, and on Linux
    // every path, as it stands.
    static std::optional<std::string> plain(std::string_view path);
    // `name` inside `folder`, joined with the system's separator unless `folder` already ends in one.
    static std::string inside(std::string_view folder, std::string_view name);
    // The file name of the program called `name`.
    static std::string program(std::string_view name);
    // The last part of `path`, after its last separator; the whole path without one.
    static std::string_view fileName(std::string_view path);
    // A root of the file system given as itself, in its normal form: on Windows a drive root as "C:/".
    // None on Linux, whose root "/" is standardised like any other path.
    static std::optional<std::string> root(std::string_view path);
    // The text by which two paths are equal: the path itself on Linux, in lower case on Windows.
    static std::string comparable(std::string_view path);
    // Whether two file names name the same file in one folder.
    static bool sameFileName(std::string_view a, std::string_view b) { return comparable(a) == comparable(b); }
    // The roots of this machine's fixed file systems: "/" on Linux; on Windows the root of every fixed
    // drive ("C:\"), in letter order, leaving out removable, network, optical and RAM drives.
    static std::vector<std::string> fixedRoots();
};

} // namespace vantle
