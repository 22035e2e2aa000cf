#include "Core/ChildEnvironment.h"

#include <algorithm>

namespace vantle {

namespace {

// Each entry splits at its first "="; an entry without a name is not an entry.
std::map<std::string, std::string> readEntries(const std::vector<std::string>& entries) {
    std::map<std::string, std::string> variables;
    for (const std::string& entry : entries) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return variables;
}

} // namespace

const std::set<std::string, std::less<>>& ChildEnvironment::terminalOwnedKeys() {
    static const std::set<std::string, std::less<>> keys{"TERM", "COLORTERM"};
    return keys;
}

std::vector<std::string> ChildEnvironment::merged(const std::vector<std::string>& terminalDefaults,
                                                  const std::map<std::string, std::string>& environment) {
    const std::map<std::string, std::string> terminal = readEntries(terminalDefaults);
    std::map<std::string, std::string> variables = terminal;
    for (const auto& [name, value] : environment)
        variables[name] = value;
    for (const std::string& name : terminalOwnedKeys())
        if (const auto owned = terminal.find(name); owned != terminal.end())
            variables[name] = owned->second;

    // Whole entries do not sort as their names do where one name prefixes another: "A0=" comes
    // before "A=".
    std::vector<std::string> result;
    result.reserve(variables.size());
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace vantle
