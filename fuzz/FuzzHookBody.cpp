// Hook and status-line bodies come from any local process that knows the token: decoding
// must never crash, and whatever decodes must be safe to fold into a session's model.
#include "Core/AgentTree.h"
#include "Core/HookRouter.h"
#include "Core/PendingPermission.h"
#include "Core/SessionState.h"
#include "Core/StatusLineInfo.h"
#include "Core/TerminalPermissionTracker.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);

    if (auto envelope = HookEnvelope::decode(body)) {
        AgentTree::Time now{};
        AgentTree tree = AgentTree::empty().applying(*envelope, now).applying(*envelope, now);
        (void)tree.rows();
        auto [tracker, signals] = TerminalPermissionTracker::empty().signals(*envelope);
        SessionState state = SessionState::initial();
        for (const auto& signal : signals)
            state = SessionState::reduce(state, signal);
        (void)state.display();
        if (auto held = PendingPermission::make(UUID::random(), *envelope))
            (void)held->isAnswerableQuestion();
    }

    HTTPRequest request{"POST", "/statusline/7997aa18-faf4-436f-bbf2-5e4d5e254d20", {}, body};
    request.setHeader("x-vantle-token", "t");
    auto routed = HookRouter::route(request, "t");
    if (routed.message)
        (void)StatusLineInfo::parse(routed.message->payload.as<RoutedMessage::Payload::StatusLine>()->report)
            .summary();
    return 0;
}
