/*
 * Finds leftover processes in two steps joined by plain text: `processListing` writes one line per
 * process from /proc, and `pids` parses such lines and filters them. Because the text has the
 * shape of `ps` output, `pids` works on either source. A process is reported when its parent is 1,
 * its command line names a settings folder, and the node whose id is in that folder's name is not
 * running.
 */
#include "Core/OrphanedClaude.h"

#include "Platform/FileContents.h"
#include "Platform/UTF8Path.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>

namespace vantle {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The next blank-separated field of `line`, taken off its front.
std::string_view nextField(std::string_view& line) {
    // Leading blanks are skipped, then the field is cut off: "  12 1 x" yields "12" and leaves " 1
    // x". A line with nothing left yields an empty field, which `number` rejects.
    const auto start = std::ranges::find_if_not(line, isBlank);
    line.remove_prefix(static_cast<std::size_t>(start - line.begin()));
    const auto end = std::ranges::find_if(line, isBlank);
    const std::string_view field = line.substr(0, static_cast<std::size_t>(end - line.begin()));
    line.remove_prefix(field.size());
    return field;
}

std::optional<std::int32_t> number(std::string_view digits) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole field must be a number that fits 32 bits, so "12a" and 2147483648 are refused.
    // `from_chars` accepts a minus sign, hence the check of the first character, which comes after
    // the emptiness test because `front()` needs one.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        !std::isdigit(static_cast<unsigned char>(digits.front())))
        return std::nullopt;
    return value;
}

// The id of the node that wrote the settings folder the command line points into.
std::optional<std::int32_t> settingsOwner(std::string_view command) {
    const auto marker = command.find(OrphanedClaude::settingsMarker);
    if (command.find("--settings") == std::string_view::npos || marker == std::string_view::npos)
        return std::nullopt;
    // The id is the run of digits right after the marker: "--settings /tmp/vantle-hooks-4321/x"
    // gives 4321. Without a digit there, `number` gets an empty view and there is no owner.
    std::string_view rest = command.substr(marker + OrphanedClaude::settingsMarker.size());
    const auto digitsEnd =
        std::ranges::find_if_not(rest, [](char c) { return c >= '0' && c <= '9'; }) - rest.begin();
    return number(rest.substr(0, static_cast<std::size_t>(digitsEnd)));
}

// A process may end while it is read: its files then read as empty.
std::string fileText(const std::filesystem::path& file) {
    return FileContents::read(file).value_or(std::string());
}

// The parent id from /proc/<pid>/stat: the field after the state, which follows the last ")" (the
// command name in parentheses may itself hold blanks and parentheses).
std::optional<std::int32_t> parentID(const std::string& stat) {
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // For "42 (a) b) S 1 42" the rest is " S 1 42": the first field, the state, is dropped and the
    // second gives parent 1.
    std::string_view rest = std::string_view(stat).substr(close + 1);
    nextField(rest);
    return number(nextField(rest));
}

} // namespace

std::vector<std::int32_t> OrphanedClaude::pids(std::string_view psOutput,
                                               const std::function<bool(ProcessID)>& isRunning) {
    std::vector<std::int32_t> orphans;
    while (!psOutput.empty()) {
        // The last line may lack a line feed; `find` then returns npos and the minimum picks the
        // end of the text. The second minimum keeps the removal within the view in that case.
        const auto lineEnd = std::min(psOutput.find('\n'), psOutput.size());
        std::string_view line = psOutput.substr(0, lineEnd);
        psOutput.remove_prefix(std::min(lineEnd + 1, psOutput.size()));

        // `nextField` consumes the line, so the reads must follow the column order. What remains
        // is the command, blanks included.
        const auto pid = number(nextField(line));
        const std::string_view parent = nextField(line);
        const auto commandStart = std::ranges::find_if_not(line, isBlank) - line.begin();
        const std::string_view command = line.substr(static_cast<std::size_t>(commandStart));
        // Parent 1 is init, which adopts a process when its own parent ends.
        if (!pid || parent != "1" || command.empty())
            continue;
        // Without a readable owner the process is left out, and `isRunning` is asked only about
        // processes that passed the earlier tests.
        if (const auto owner = settingsOwner(command); owner && !isRunning(ProcessID(*owner)))
            orphans.push_back(*pid);
    }
    return orphans;
}

std::string OrphanedClaude::processListing() {
    std::string listing;
    std::error_code error;
    // With an error code given, a /proc that cannot be opened yields no entries, so the listing is
    // empty.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = utf8Text(entry.path().filename());
        // Process folders are named by their id; entries such as "self" are passed over.
        if (!number(name))
            continue;
        const auto parent = parentID(fileText(entry.path() / "stat"));
        std::string command = fileText(entry.path() / "cmdline");
        // Kernel threads have an empty command line and are dropped here, as are processes that
        // ended meanwhile.
        if (!parent || command.empty())
            continue;
        // Arguments in cmdline each end in a null byte. The trailing ones go first, so
        // "claude\0--settings\0x\0" becomes "claude --settings x" without a blank at the end.
        while (command.ends_with('\0'))
            command.pop_back();
        std::ranges::replace(command, '\0', ' ');
        // A line feed inside an argument would split the record in two when `pids` reads it.
        std::ranges::replace(command, '\n', ' ');
        listing += name + " " + std::to_string(*parent) + " " + command + "\n";
    }
    return listing;
}

} // namespace vantle
