/*
 * Builds the two texts a Windows process start takes: a command line whose quoting survives being
 * split back into arguments, and a UTF-16 environment block. Both are made purely from the values
 * passed in, without asking the system.
 */
#include "Platform/WindowsCommandLine.h"

#include <algorithm>
#include <map>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vantle {

namespace {

// An empty argument would vanish between the separating spaces unless it were written as "".
bool needsQuotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

std::u16string utf16(std::string_view text) {
    const auto converted =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(converted.getBuffer(), static_cast<size_t>(converted.length()));
}

} // namespace

std::string WindowsCommandLine::make(std::string_view executable, const std::vector<std::string>& arguments) {
    std::string line(executable);
    std::replace(line.begin(), line.end(), '/', '\\');
    // The program name is split by other rules than the arguments: quotes only, no escapes.
    if (line.find_first_of(" \t") != std::string::npos)
        line = "\"" + line + "\"";
    for (const auto& argument : arguments)
        line += " " + quote(argument);
    return line;
}

std::string WindowsCommandLine::quote(std::string_view argument) {
    if (!needsQuotes(argument))
        return std::string(argument);
    std::string quoted = "\"";
    // Backslashes are held back until the next character shows how to write them. One before a
    // double quote comes out as 2 * 1 + 1 = 3, one before a letter stays single, and one at the
    // end of a quoted argument becomes two.
    size_t backslashes = 0;
    for (const char character : argument) {
        if (character == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal except before a double quote, where each pair stands for one.
        quoted.append(character == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        quoted += character;
        backslashes = 0;
    }
    // The closing quote must not be taken as escaped by trailing backslashes.
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

std::u16string WindowsCommandLine::environmentBlock(const std::vector<std::string>& entries) {
    std::map<std::u16string, std::u16string> byName;
    for (const auto& entry : entries) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        auto name =
            icu::UnicodeString::fromUTF8(icu::StringPiece(entry.data(), static_cast<int32_t>(equals)));
        name.toUpper(icu::Locale::getRoot());
        // The upper-cased name is only the key, and the entry keeps its own spelling. "Path=a"
        // followed by "PATH=b" shares the key PATH, so "PATH=b" remains.
        byName[std::u16string(name.getBuffer(), static_cast<size_t>(name.length()))] = utf16(entry);
    }
    std::u16string block;
    for (const auto& [name, entry] : byName) {
        block += entry;
        block += u'\0';
    }
    // Without entries no zero has been written yet, so this one and the final one give the empty
    // block its two.
    if (block.empty())
        block += u'\0';
    return block + u'\0';
}

} // namespace vantle
