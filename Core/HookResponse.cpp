/*
 * Builds the JSON bodies that answer a permission request. Each builder passes its decision object
 * through decisionBody, which adds the hook wrapper and serializes it.
 */
#include "Core/HookResponse.h"

#include "Platform/JSONText.h"

#include <nlohmann/json.hpp>

namespace vantle {

namespace {

using Json = nlohmann::json;

// A decision wrapped as claude expects it, compact with sorted keys.
std::string decisionBody(Json decision) {
    Json body{
        {"hookSpecificOutput", {{"decision", std::move(decision)}, {"hookEventName", "PermissionRequest"}}}};
    try {
        return JSONText::write(std::move(body));
    } catch (const JSONText::UnrepresentableNumber&) {
        // An empty body carries no decision, so a number that JSON cannot express costs the reply
        // its content instead of throwing into the caller.
        return HookResponse::acknowledge();
    }
}

} // namespace

std::string HookResponse::permission(const PermissionDecision& decision) {
    if (auto deny = std::get_if<PermissionDecision::Deny>(&decision.value))
        return decisionBody({{"behavior", "deny"}, {"message", deny->message}});
    return decisionBody({{"behavior", "allow"}});
}

std::string HookResponse::answer(const JSONValue& questions,
                                 const std::map<std::string, std::string>& answers) {
    // Starting from an empty object keeps "answers" an object, {} rather than null, when the map
    // has no entries.
    Json updatedInput{{"answers", Json::object()}, {"questions", questions.toJSON()}};
    for (const auto& [question, choice] : answers)
        updatedInput["answers"][question] = choice;
    return decisionBody({{"behavior", "allow"}, {"updatedInput", std::move(updatedInput)}});
}

} // namespace vantle
