#include "Platform/ProcessEnvironment.h"

#include <string_view>

extern char** environ;

namespace vantle {

std::map<std::string, std::string> ProcessEnvironment::current() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos && equals > 0)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

} // namespace vantle
