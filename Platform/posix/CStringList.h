#pragma once

#include <map>
#include <string>
#include <vector>

namespace vantle {

// The argument or environment list of exec: pointers into the strings, ending with a null.
class CStringList {
public:
    explicit CStringList(std::vector<std::string> strings) : strings(std::move(strings)) {
        for (auto& text : this->strings)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    char** get() { return pointers.data(); }

    // The executable as the program name, then the arguments.
    static CStringList command(const std::string& executable, const std::vector<std::string>& arguments) {
        std::vector<std::string> words{executable};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return CStringList(std::move(words));
    }
    // NAME=value for each variable.
    static CStringList environment(const std::map<std::string, std::string>& variables) {
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables)
            entries.push_back(name + "=" + value);
        return CStringList(std::move(entries));
    }

private:
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

} // namespace vantle
