/*
 * Builds the record of a held permission request from a hook event and interprets its input as
 * questions on demand. Nothing parsed is stored, so `questions` and `isAnswerableQuestion` work
 * from the tool name and input at each call.
 */
#include "Core/PendingPermission.h"

#include <algorithm>

namespace vantle {

namespace {

constexpr const char* questionTool = "AskUserQuestion";

} // namespace

std::optional<PendingPermission> PendingPermission::make(const UUID& requestID,
                                                         const HookEnvelope& envelope) {
    auto request = envelope.event.as<HookEvent::PermissionRequest>();
    if (!request)
        return std::nullopt;
    return PendingPermission{requestID, envelope.agentID, request->toolName, request->input};
}

std::vector<UserQuestion> PendingPermission::questions() const {
    if (toolName != questionTool)
        return {};
    return UserQuestion::parse(input);
}

bool PendingPermission::isAnswerableQuestion() const {
    auto asked = questions();
    // `all_of` is true for an empty list, so the emptiness test keeps other tools from counting as
    // answerable. One multiple-choice question, or one without options, rules out the whole
    // request.
    return !asked.empty() && std::ranges::all_of(asked, [](const UserQuestion& question) {
        return !question.multiSelect && !question.options.empty();
    });
}

} // namespace vantle
