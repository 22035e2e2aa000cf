#pragma once

#include <filesystem>
#include <string>

namespace vantle {

// A path as Windows' wide calls take it: its own UTF-16 units. Text becomes a path only through
// pathFromUTF8 (Platform's file calls refuse narrow text), so those units are the names it wrote.
std::wstring widePathOf(const std::filesystem::path& path);
// The same path as UTF-8, for messages and for the program's own text.
std::string utf8PathOf(const std::filesystem::path& path);

} // namespace vantle
