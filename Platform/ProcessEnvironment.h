#pragma once

#include <map>
#include <string>

namespace vantle {

struct ProcessEnvironment {
    // This process's environment variables by name (the first entry wins where a name repeats).
    static std::map<std::string, std::string> current();
    // Sets a variable of this process's environment, replacing its value. Only before anything reads
    // the environment or starts a thread: the system's setter is not safe beside either.
    static void set(const std::string& name, const std::string& value);
};

} // namespace vantle
