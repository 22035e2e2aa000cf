/*
 * Builds an ordered list of places where claude may be installed and picks the first that passes
 * the caller's test. Fixed install folders come before the PATH entries, so they win when both
 * hold an executable. PATH is split and, on Windows, each entry is cleaned before the file name is
 * appended. Repeats are dropped last, which keeps each path at its earliest position.
 */
#include "Core/ClaudeLocator.h"

#include "Platform/SystemName.h"

#include <unordered_set>

namespace vantle {

namespace {

// The pieces are views into `text` and must not outlive it. "a::b:" gives "a" and "b".
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // A piece that runs to the end sets start to size + 1, which ends the loop; empty text makes
    // one pass and adds nothing.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// A Windows PATH entry without its quotes, surrounding spaces and trailing separators.
std::string_view windowsFolder(std::string_view entry) {
    const auto first = entry.find_first_not_of("\" ");
    if (first == std::string_view::npos)
        return {};
    // The last-character search can't fail here, since a character other than quote and space was
    // just found.
    entry = entry.substr(first, entry.find_last_not_of("\" ") - first + 1);
    const auto last = entry.find_last_not_of("\\/");
    // "C:\Tools\" becomes "C:\Tools", and "C:\" becomes "C:", to which the caller adds the
    // separator again. An entry of separators alone comes out empty and is skipped.
    return last == std::string_view::npos ? std::string_view{} : entry.substr(0, last + 1);
}

std::vector<std::string> withoutRepeats(std::vector<std::string> paths) {
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    for (std::string& candidate : paths)
        if (seen.insert(candidate).second)
            result.push_back(std::move(candidate));
    return result;
}

} // namespace

// Every family other than windows is handled as unix_.
const ClaudeLocator::Platform ClaudeLocator::current =
    SystemName::family == SystemName::Family::windows ? Platform::windows : Platform::unix_;

std::vector<std::string> ClaudeLocator::candidates(std::string_view home,
                                                   std::optional<std::string_view> path, Platform platform) {
    const std::string homeFolder(home);
    std::vector<std::string> paths;
    if (platform == Platform::windows) {
        paths.push_back(homeFolder + "\\.local\\bin\\claude.exe");
        for (std::string_view entry : nonEmptyPieces(path.value_or(""), ';'))
            if (const std::string_view folder = windowsFolder(entry); !folder.empty())
                paths.push_back(std::string(folder) + "\\claude.exe");
    } else {
        paths = {homeFolder + "/.local/bin/claude", homeFolder + "/.claude/local/claude",
                 "/opt/homebrew/bin/claude", "/usr/local/bin/claude"};
        for (std::string_view entry : nonEmptyPieces(path.value_or(""), ':'))
            paths.push_back(std::string(entry) + "/claude");
    }
    return withoutRepeats(std::move(paths));
}

std::optional<std::string>
ClaudeLocator::locate(std::string_view home, std::optional<std::string_view> path, Platform platform,
                      const std::function<bool(const std::string&)>& isExecutable) {
    for (std::string& candidate : candidates(home, path, platform))
        if (isExecutable(candidate))
            return std::move(candidate);
    return std::nullopt;
}

} // namespace vantle
