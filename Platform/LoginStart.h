#pragma once

#include "Platform/SystemError.h"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// A program that the system starts at every login of the user, with the command it runs then, in the
// form and place the system keeps such a registration. On Linux that is the desktop entry
// "<entry>.desktop" in the user's autostart folder, which the session manager runs at every graphical
// login. The entry is always written whole, so a mark that a desktop's start-up tool left in it when the
// user switched it off ("Hidden=true", "X-GNOME-Autostart-enabled=false") is gone once the program
// registers again. On Windows it is the value named `title` under the user's Run key, which Windows
// runs at every login, and registering deletes the mark that Windows keeps beside it when the user
// switched the program off; commands follow the C runtime's rules for splitting a command line.
class LoginStart {
public:
    using Environment = std::map<std::string, std::string>;

    // `entry` names the registration among the user's others, `title` is the program's name as the
    // desktop shows it; both are literals, as only views of them are kept.
    constexpr LoginStart(std::string_view entry, std::string_view title) : entry(entry), title(title) {}

    // $XDG_CONFIG_HOME/autostart/<entry>.desktop, ~/.config standing in for an unset variable. On
    // Windows the registry value's key and name.
    std::string path(const Environment& environment) const;

    // Writes the registration with this command, creating the folder it lies in when missing. The error
    // names the step that failed.
    std::expected<void, SystemError> register_(std::string_view command,
                                               const Environment& environment) const;

    // Removes the registration; whether there was one.
    bool unregister(const Environment& environment) const;

    // The command that the registration runs; none without one or without a command in it.
    std::optional<std::string> registeredValue(const Environment& environment) const;

    // One word of a command, in double quotes when it is empty or holds a character that the desktop
    // entry rules reserve; "%" doubled, as it would begin a field code.
    static std::string quote(std::string_view word);

    // The command that runs these words, each quoted.
    static std::string command(const std::vector<std::string>& words);

    // The words of a command as the system runs it: the inverse of quoting each word. None for a
    // command with an unterminated quote.
    static std::optional<std::vector<std::string>> words(std::string_view command);

private:
    std::string_view entry;
    std::string_view title;
};

} // namespace vantle
