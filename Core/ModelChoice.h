#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The model a session runs. Raw values are claude's own aliases; default_ is the account's.
class ModelChoice {
public:
    enum Value : std::uint8_t { default_, fable, opus, sonnet, haiku };

    constexpr ModelChoice(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static std::optional<ModelChoice> fromRawValue(std::string_view raw);
    static const std::array<ModelChoice, 5>& allCases();

    // The first of fable, opus, sonnet, haiku whose name occurs in the lower-cased model id
    // that claude reports; never default_.
    static std::optional<ModelChoice> matching(std::optional<std::string_view> modelID);

    std::string_view rawValue() const;
    std::string_view title() const;
    std::string_view detail() const;
    // The slash command that switches a running session: "/model opus".
    std::string command() const;

private:
    Value value;
};

} // namespace vantle
