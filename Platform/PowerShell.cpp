/*
 * Builds the two texts for running a script in Windows PowerShell: the program's path, taken from
 * the given environment map, and the script re-encoded for the command line.
 */
#include "Platform/PowerShell.h"

#include "Platform/Base64.h"

#include <algorithm>
#include <unicode/unistr.h>

namespace vantle {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    // Folds ASCII letters only, so the result does not depend on the locale.
    const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    return std::ranges::equal(a, b, [&](unsigned char x, unsigned char y) { return upper(x) == upper(y); });
}

} // namespace

std::string PowerShell::executable(const std::map<std::string, std::string>& environment) {
    const auto root = std::ranges::find_if(
        environment, [](const auto& entry) { return sameName(entry.first, "SystemRoot"); });
    const std::string folder =
        root != environment.end() && !root->second.empty() ? root->second : std::string("C:\\Windows");
    return folder + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
}

std::string PowerShell::encodedCommand(std::string_view script) {
    const auto units =
        icu::UnicodeString::fromUTF8(icu::StringPiece(script.data(), static_cast<int32_t>(script.size())));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(units.length()) * 2);
    // Counts UTF-16 units, not characters: one outside the basic plane takes two units and so four
    // bytes.
    for (int32_t index = 0; index < units.length(); ++index) {
        const char16_t unit = units.charAt(index);
        // Low byte first whatever this machine's own byte order: U+AC00 becomes 00 AC.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return Base64::encode(bytes);
}

} // namespace vantle
