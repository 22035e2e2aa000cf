/*
 * Registers a command to run at login by writing a desktop entry into the user's autostart folder,
 * and reads it back or removes it. A command passes through two layers: quote makes each word safe
 * for splitting, and escapedValue then protects the whole line as a file value. Reading undoes
 * them in reverse, the file layer in commandIn and the word layer in words. The word a\b thus
 * becomes "a\\b" as a command and "a\\\\b" in the file.
 */
#include "Platform/LoginStart.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileContents.h"
#include "Platform/FileRemoval.h"
#include "Platform/Folder.h"
#include "Platform/Try.h"
#include "Platform/UTF8Path.h"
#include "Platform/UserFolders.h"

#include <algorithm>

namespace vantle {

namespace {

constexpr std::string_view group = "[Desktop Entry]";
constexpr std::string_view commandKey = "Exec";

// Characters that force a word into quotes: blanks, quotes, shell signs and control characters.
// The cast keeps bytes above 0x7F from comparing as negative.
bool isReserved(char c) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    const auto byte = static_cast<unsigned char>(c);
    return reserved.find(c) != std::string_view::npos || byte < 0x20 || byte == 0x7F;
}

// Values of the desktop entry format carry backslash escapes, undone before the command is split
// into words; a line break or tab inside an argument survives only in this form.
std::string escapedValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (std::size_t at = 0; at < value.size(); ++at) {
        switch (value[at]) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case ' ':
            // Blanks after "=" are skipped on reading, so a leading space would be lost unless
            // escaped; later ones are kept as they are.
            escaped += at == 0 ? "\\s" : " ";
            break;
        default:
            escaped += value[at];
        }
    }
    return escaped;
}

// The reverse of escapedValue. A backslash before an unknown character, or at the very end, is
// kept as it stands.
std::string unescapedValue(std::string_view value) {
    std::string plain;
    plain.reserve(value.size());
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] != '\\' || at + 1 == value.size()) {
            plain += value[at];
            continue;
        }
        switch (value[++at]) {
        case 's':
            plain += ' ';
            break;
        case 'n':
            plain += '\n';
            break;
        case 'r':
            plain += '\r';
            break;
        case 't':
            plain += '\t';
            break;
        case '\\':
            plain += '\\';
            break;
        default:
            plain += '\\';
            plain += value[at];
        }
    }
    return plain;
}

std::string entryText(std::string_view title, std::string_view command) {
    return std::string(group) +
           "\n"
           "Type=Application\n"
           "Name=" +
           std::string(title) +
           "\n"
           "Exec=" +
           escapedValue(command) +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n";
}

// The command of the entry's own group; the format allows blanks around "=".
std::optional<std::string> commandIn(std::string_view text) {
    bool inGroup = false;
    while (!text.empty()) {
        // The last line may lack a line break; find then gives npos, which is cut to the text's
        // size here, and the next line leaves the text empty.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with('[')) {
            // Other groups may hold an Exec key of their own, so each header switches the search
            // on or off.
            inGroup = line == group;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals);
        // For a key that is empty or all blanks, npos + 1 wraps to 0 and leaves an empty key.
        key = key.substr(0, key.find_last_not_of(' ') + 1);
        if (key != commandKey)
            continue;
        std::string_view value = line.substr(equals + 1);
        value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
        // The first Exec in the group wins.
        return unescapedValue(value);
    }
    return std::nullopt;
}

} // namespace

std::string LoginStart::path(const Environment& environment) const {
    return UserFolders::configHome(environment) + "/autostart/" + std::string(entry) + ".desktop";
}

std::expected<void, SystemError> LoginStart::register_(std::string_view command,
                                                       const Environment& environment) const {
    const std::filesystem::path file = pathFromUTF8(path(environment));
    VANTLE_TRY(Folder::create(file.parent_path()));
    return AtomicFile::replaceOnce(file, entryText(title, command));
}

// Also false when there was no entry to remove.
bool LoginStart::unregister(const Environment& environment) const {
    return FileRemoval::remove(pathFromUTF8(path(environment)));
}

// A file that cannot be read, has no command or has an empty one counts as not registered.
std::optional<std::string> LoginStart::registeredValue(const Environment& environment) const {
    const auto text = FileContents::read(pathFromUTF8(path(environment)));
    if (!text)
        return std::nullopt;
    auto command = commandIn(*text);
    if (!command || command->empty())
        return std::nullopt;
    return command;
}

// An empty word becomes "" so that it is not lost between spaces. A percent sign starts a field
// code in this format, so it is doubled even without quotes: 50% becomes 50%%, and a $b becomes "a
// \$b".
std::string LoginStart::quote(std::string_view word) {
    const bool quoted = word.empty() || std::ranges::any_of(word, isReserved);
    std::string text = quoted ? "\"" : "";
    for (const char c : word) {
        if (c == '%')
            text += '%';
        else if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            text += '\\';
        text += c;
    }
    if (quoted)
        text += '"';
    return text;
}

std::string LoginStart::command(const std::vector<std::string>& words) {
    std::string command;
    // quote never returns an empty text, so command is empty only before the first word.
    for (const std::string& word : words)
        command += (command.empty() ? "" : " ") + quote(word);
    return command;
}

// Splits what command joined: "a b" c%%d gives the words a b and c%d. Nothing is returned when a
// quote stays open, and an empty or blank command gives an empty list.
std::optional<std::vector<std::string>> LoginStart::words(std::string_view command) {
    constexpr std::string_view escapable = "\"`$\\";
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < command.size()) {
        if (command[at] == ' ') {
            ++at;
            continue;
        }
        // A quote opens only at the start of a word; further on in an unquoted word it is an
        // ordinary character.
        const bool quoted = command[at] == '"';
        at += quoted ? 1 : 0;
        std::string word;
        // An unquoted word needs no closing sign, so it may end with the text.
        bool closed = !quoted;
        for (; at < command.size(); ++at) {
            const char c = command[at];
            if (quoted && c == '"') {
                closed = true;
                ++at;
                break;
            }
            if (!quoted && c == ' ')
                break;
            const bool hasNext = at + 1 < command.size();
            // Steps over the escaping character, so that the one after it is added below and
            // cannot end the word. Other backslashes stay in the word.
            if (quoted && c == '\\' && hasNext && escapable.find(command[at + 1]) != std::string_view::npos)
                ++at;
            else if (c == '%' && hasNext && command[at + 1] == '%')
                ++at;
            word += command[at];
        }
        if (!closed)
            return std::nullopt;
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace vantle
