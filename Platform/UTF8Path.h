#pragma once

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantle {

// The program keeps paths as UTF-8 text. A path made from a narrow string, or turned back into one
// with string(), goes through the C library's narrow code page on Windows and breaks every name
// beyond ASCII; through char8_t it is UTF-8 on every system (and the same bytes on Linux). Code
// that makes a path from text, or text from a path, goes through these two.
inline std::filesystem::path pathFromUTF8(std::string_view text) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// Narrow text, which Platform's file calls refuse in place of a path (their overloads for it are
// deleted): it would become a path by the system's code page, not as UTF-8.
template <class Text>
concept NarrowText = std::convertible_to<const Text&, std::string_view>;

inline std::string utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// With "/" between names on every system: Windows' own "\" becomes "/" ("C:/Users/name"), the form
// devices see and FileEntry splits names by. The same text as utf8Text on Linux.
inline std::string utf8GenericText(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

} // namespace vantle
