/*
 * Holds the texts for the model choices and maps between them and outside strings. One table,
 * indexed by the enum value, supplies the raw value, title and detail; `command` and `matching`
 * build on the raw value, so a changed alias reaches both.
 */
#include "Core/ModelChoice.h"

#include "Core/RawValueChoice.h"
#include "Platform/Unicode.h"

namespace vantle {

namespace {

struct ModelDescription {
    std::string_view rawValue;
    std::string_view title;
    std::string_view detail;
};

// The rows must stay in the order of ModelChoice::Value, because the accessors use the value as
// index: opus is 2 and reads the third row.
constexpr std::array<ModelDescription, 5> modelDescriptions{{
    {"default", "기본값", "계정의 기본 모델"},
    {"fable", "Fable", "가장 어렵고 긴 작업"},
    {"opus", "Opus", "복잡한 추론"},
    {"sonnet", "Sonnet", "일상 코딩"},
    {"haiku", "Haiku", "빠르고 가벼운 작업"},
}};

} // namespace

std::optional<ModelChoice> ModelChoice::fromRawValue(std::string_view raw) {
    return choiceWithRawValue<ModelChoice>(raw);
}

const std::array<ModelChoice, 5>& ModelChoice::allCases() {
    static constexpr std::array<ModelChoice, 5> cases{default_, fable, opus, sonnet, haiku};
    return cases;
}

std::optional<ModelChoice> ModelChoice::matching(std::optional<std::string_view> modelID) {
    if (!modelID)
        return std::nullopt;
    // The raw values are lower-case, so the id is lowered before the search: an id containing
    // "Opus" matches "opus". An id naming none of the four gives nothing.
    const std::string lowered = Unicode::lowercased(*modelID);
    for (ModelChoice model : {fable, opus, sonnet, haiku})
        if (lowered.find(model.rawValue()) != std::string::npos)
            return model;
    return std::nullopt;
}

std::string_view ModelChoice::rawValue() const {
    return modelDescriptions[value].rawValue;
}
std::string_view ModelChoice::title() const {
    return modelDescriptions[value].title;
}
std::string_view ModelChoice::detail() const {
    return modelDescriptions[value].detail;
}
std::string ModelChoice::command() const {
    return "/model " + std::string(rawValue());
}

} // namespace vantle
