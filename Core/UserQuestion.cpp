/*
 * Converts a question tool's JSON input into values that own copies of their strings. Only the
 * question text and an option's label are required; other members that are absent or of the wrong
 * type become none, an empty list or false.
 */
#include "Core/UserQuestion.h"

namespace vantle {

namespace {

// An absent member and one of another type both give nothing; an empty string still counts as
// text.
std::optional<std::string> textMember(const JSONValue& object, const char* key) {
    const JSONValue* member = object.subscript(key);
    const std::string* text = member ? member->stringValue() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::vector<UserQuestion::Option> optionsOf(const JSONValue& question) {
    std::vector<UserQuestion::Option> options;
    const JSONValue* list = question.subscript("options");
    const auto* elements = list ? list->arrayValue() : nullptr;
    if (!elements)
        return options;
    for (const JSONValue& element : *elements) {
        // Skipped options leave no gap, so positions can differ from those in the JSON list.
        if (auto label = textMember(element, "label"))
            options.push_back({std::move(*label), textMember(element, "description")});
    }
    return options;
}

bool multiSelectOf(const JSONValue& question) {
    const JSONValue* member = question.subscript("multiSelect");
    const bool* flag = member ? member->boolValue() : nullptr;
    return flag && *flag;
}

} // namespace

std::vector<UserQuestion> UserQuestion::parse(const JSONValue& input) {
    std::vector<UserQuestion> questions;
    const JSONValue* list = input.subscript("questions");
    const auto* elements = list ? list->arrayValue() : nullptr;
    if (!elements)
        return questions;
    for (const JSONValue& element : *elements) {
        if (auto text = textMember(element, "question"))
            questions.push_back({std::move(*text), textMember(element, "header"), optionsOf(element),
                                 multiSelectOf(element)});
    }
    return questions;
}

} // namespace vantle
