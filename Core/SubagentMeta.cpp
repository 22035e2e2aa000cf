/*
 * Decodes sub-agent metadata in steps, from the JSON text to the object to its members, and the
 * first step that fails ends the decoding with its own message. Required and optional members
 * differ in one point: null is refused for the first and read as absent for the second.
 */
#include "Core/SubagentMeta.h"

#include "Core/JSONValue.h"
#include "Platform/Try.h"

namespace vantle {
namespace {

// A string, or nothing for an absent or null member; another kind of value is an error.
std::expected<std::optional<std::string>, Failure> optionalText(const JSONValue& object,
                                                                std::string_view key) {
    const JSONValue* member = object.subscript(key);
    if (member == nullptr || member->isNull()) {
        return std::nullopt;
    }
    if (member->stringValue() == nullptr) {
        return std::unexpected(Failure{"\"" + std::string(key) + "\" is not a string"});
    }
    // Copies the text, because the document it sits in is gone once decode returns.
    return *member->stringValue();
}

} // namespace

std::expected<SubagentMeta, Failure> SubagentMeta::decode(std::string_view bytes) {
    auto document = VANTLE_TRY(JSONValue::decode(bytes));
    // Checked before the members, so that an array or a number is reported as such and not as a
    // missing "agentType".
    if (document.objectValue() == nullptr) {
        return std::unexpected(Failure{"sub-agent metadata is not a JSON object"});
    }
    const JSONValue* agentType = document.subscript("agentType");
    if (agentType == nullptr || agentType->stringValue() == nullptr) {
        return std::unexpected(Failure{"sub-agent metadata has no string \"agentType\""});
    }
    auto description = VANTLE_TRY(optionalText(document, "description"));
    auto toolUseID = VANTLE_TRY(optionalText(document, "toolUseId"));
    return SubagentMeta{*agentType->stringValue(), std::move(description), std::move(toolUseID)};
}

} // namespace vantle
