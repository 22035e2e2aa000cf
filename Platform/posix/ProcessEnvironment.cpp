/*
 * Copies the process's environment into a map and sets single variables in it.
 */
#include "Platform/ProcessEnvironment.h"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace vantle {

std::map<std::string, std::string> ProcessEnvironment::current() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        // The name ends at the first "=", so "A=b=c" gives A the value "b=c". Entries with no "="
        // or an empty name are skipped, and a repeated name keeps its first value.
        if (equals != std::string_view::npos && equals > 0)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

void ProcessEnvironment::set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

} // namespace vantle
