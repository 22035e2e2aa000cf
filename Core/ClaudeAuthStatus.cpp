/*
 * Reads the JSON login report into a status value, treating the login flag as required and the
 * remaining texts as optional.
 */
#include "Core/ClaudeAuthStatus.h"

#include "Core/JSONValue.h"

namespace vantle {

namespace {

// An absent member and one of another type both give nullopt. The text is copied because the
// decoded document dies with parse.
std::optional<std::string> stringMember(const JSONValue& document, std::string_view key) {
    const JSONValue* member = document.subscript(key);
    const std::string* text = member ? member->stringValue() : nullptr;
    return text ? std::optional(*text) : std::nullopt;
}

} // namespace

std::optional<ClaudeAuthStatus> ClaudeAuthStatus::parse(std::string_view output) {
    const auto document = JSONValue::decode(output);
    if (!document)
        return std::nullopt;
    const JSONValue* loggedIn = document->subscript("loggedIn");
    // Tests the pointer, not the flag, so a reported false still yields a status.
    if (loggedIn == nullptr || loggedIn->boolValue() == nullptr)
        return std::nullopt;
    return ClaudeAuthStatus{*loggedIn->boolValue(), stringMember(*document, "authMethod"),
                            stringMember(*document, "subscriptionType"), stringMember(*document, "email")};
}

} // namespace vantle
