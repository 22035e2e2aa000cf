#pragma once

#include <filesystem>
#include <string>

namespace vantle {

// A path as Windows' wide calls take it. The program writes paths as UTF-8, but a path built from
// a narrow string keeps each byte as one UTF-16 unit here (the C++ library reads narrow text in the
// "C" locale), so a Korean name would reach Windows as mojibake. Each run of such units that is
// well-formed UTF-8 with more than ASCII in it is decoded; units that are real UTF-16 (from the
// system, or written wide) stay as they are.
std::wstring widePathOf(const std::filesystem::path& path);
// The same path as UTF-8, for messages and for the program's own text.
std::string utf8PathOf(const std::filesystem::path& path);

} // namespace vantle
