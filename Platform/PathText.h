#pragma once

#include <string>
#include <string_view>

namespace vantle {

// File paths as this system writes them in text. Windows separates folders with "\" (and reads "/" as
// well) and names its programs with ".exe"; Linux separates with "/" and uses bare program names.
struct PathText {
    // Whether `path` names the same place from any working folder. On Linux it begins with "/"; on
    // Windows with a drive letter, ":" and either slash, or with "\\" or "//" (a network share).
    static bool isAbsolute(std::string_view path);
    // `name` inside `folder`, joined with the system's separator unless `folder` already ends in one.
    static std::string inside(std::string_view folder, std::string_view name);
    // The file name of the program called `name`.
    static std::string program(std::string_view name);
    // The last part of `path`, after its last separator; the whole path without one.
    static std::string_view fileName(std::string_view path);
    // Whether two file names name the same file in one folder: on Windows regardless of ASCII case.
    static bool sameFileName(std::string_view a, std::string_view b);
};

} // namespace vantle
