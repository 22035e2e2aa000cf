#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// How this system writes an absolute path and tells two paths apart, for code that checks the paths
// devices send. Linux: paths begin with "/" and names differing in case are different files. Windows:
// paths begin with a drive ("C:/", see DrivePath) and names are compared without regard to case.
struct PathForm {
    static bool isAbsolute(std::string_view path);
    // A root of the file system given as itself, in its normal form: on Windows a drive root as "C:/".
    // None on Linux, whose root "/" is standardised like any other path.
    static std::optional<std::string> root(std::string_view path);
    // The text by which two paths are equal: the path itself on Linux, in lower case on Windows.
    static std::string comparable(std::string_view path);
    // The roots of this machine's fixed file systems: "/" on Linux; on Windows the root of every fixed
    // drive ("C:\"), in letter order, leaving out removable, network, optical and RAM drives.
    static std::vector<std::string> fixedRoots();
};

} // namespace vantle
