#pragma once

#include "Platform/SystemError.h"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Start at login: the desktop entry "vantle-node.desktop" in the user's autostart folder, which the
// session manager runs at every graphical login. The entry is always written whole, so a mark that a
// desktop's start-up tool left in it when the user switched it off ("Hidden=true",
// "X-GNOME-Autostart-enabled=false") is gone once the node registers again.
struct AutostartEntry {
    using Environment = std::map<std::string, std::string>;

    static constexpr const char* fileName = "vantle-node.desktop";

    // $XDG_CONFIG_HOME/autostart/vantle-node.desktop, ~/.config standing in for an unset variable.
    static std::string path(const Environment& environment);

    // The command run at login: the launcher, then "--env" and NAME=value for each carried variable
    // that the environment holds, in order, then the arguments; each word quoted by the desktop
    // entry rules where it needs it.
    static std::string runValue(std::string_view launcher, const std::vector<std::string>& arguments,
                                const Environment& environment);

    // Writes the entry with this command, creating the autostart folder when missing. The error names
    // the step that failed.
    static std::expected<void, SystemError> register_(std::string_view command,
                                                      const Environment& environment);

    // Removes the entry; whether there was one.
    static bool unregister(const Environment& environment);

    // The command that the entry runs; none without an entry or without a command in it.
    static std::optional<std::string> registeredValue(const Environment& environment);

    // One word of a command, in double quotes when it is empty or holds a character that the desktop
    // entry rules reserve; "%" doubled, as it would begin a field code.
    static std::string quote(std::string_view word);

    // The words of a command as the desktop runs it: the inverse of quoting each word. None for a
    // command with an unterminated quote.
    static std::optional<std::vector<std::string>> words(std::string_view command);
};

} // namespace vantle
