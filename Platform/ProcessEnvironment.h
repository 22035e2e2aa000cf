#pragma once

#include <map>
#include <string>

namespace vantle {

struct ProcessEnvironment {
    // This process's environment variables by name (the first entry wins where a name repeats).
    static std::map<std::string, std::string> current();
};

} // namespace vantle
