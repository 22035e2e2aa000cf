/*
 * Tries the three tool events in turn; a PermissionRequest yields no call, as it holds just a name
 * and input.
 */
#include "Core/HookEvent.h"

namespace vantle {

const ToolCall* HookEvent::toolCall() const {
    if (auto pre = as<PreToolUse>())
        return &pre->call;
    if (auto post = as<PostToolUse>())
        return &post->call;
    if (auto failure = as<PostToolUseFailure>())
        return &failure->call;
    return nullptr;
}

} // namespace vantle
