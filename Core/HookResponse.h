#pragma once

#include "Core/JSONValue.h"
#include "Core/PermissionDecision.h"

#include <map>
#include <string>

namespace vantle {

// The reply bodies for hooks: empty for a hook that needs no decision, and the decision
// bodies claude reads from a held permission request.
struct HookResponse {
    // The reason a deny carries when the user refuses on a device.
    static constexpr const char* denialMessage = "사용자가 Vantle Code에서 거부했어요.";

    static std::string acknowledge() { return {}; }
    static std::string permission(const PermissionDecision& decision);
    // Allows the question tool and hands claude the user's answer to each question
    // (question text to chosen label); `questions` goes back unchanged.
    static std::string answer(const JSONValue& questions, const std::map<std::string, std::string>& answers);
};

} // namespace vantle
