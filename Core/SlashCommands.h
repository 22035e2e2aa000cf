#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The slash commands a device offers while the user types a prompt: claude's built-in commands,
// the skills and commands the usage probe found, each with a Korean description.
struct SlashCommands {
    struct Suggestion {
        std::string name; // without the leading "/"
        std::string detail;
        bool isBuiltin = false;

        const std::string& id() const { return name; }
        friend bool operator==(const Suggestion&, const Suggestion&) = default;
    };

    // Built-in command name to description.
    static const std::map<std::string, std::string, std::less<>>& builtins();
    // Commands claude offers only in its terminal, so the print-mode probe never lists them.
    static const std::vector<std::string>& interactiveOnly();

    // Names that match the query (expected in lower case; empty matches all): prefix matches
    // before matches inside a name, then built-ins, skills and other commands, each by name.
    static std::vector<Suggestion> suggestions(std::string_view query,
                                               const std::vector<std::string>& commands,
                                               const std::set<std::string>& skills);

    // The query of a prompt being typed: the lower-cased text after a leading "/" when the text
    // holds no white space at all.
    static std::optional<std::string> query(std::string_view text);
};

} // namespace vantle
