#pragma once

#include "Core/JSONValue.h"

#include <optional>
#include <string>
#include <vector>

namespace vantle {

// One multiple-choice question that claude puts to the user through its question tool.
struct UserQuestion {
    struct Option {
        std::string label;
        std::optional<std::string> description;
        bool operator==(const Option&) const = default;
    };

    std::string question;
    std::optional<std::string> header;
    std::vector<Option> options;
    bool multiSelect = false;

    // The questions of the tool's input; malformed questions and options are skipped.
    static std::vector<UserQuestion> parse(const JSONValue& input);

    bool operator==(const UserQuestion&) const = default;
};

} // namespace vantle
