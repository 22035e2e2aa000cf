// Hook and status-line bodies come from any local process that knows the token: decoding
// must never crash, and whatever decodes must be safe to fold into a session's model. The
// input is one body per line, folded in order, so that sequences of hooks reach the tree and
// the permission count too.
#include "Core/AgentTree.h"
#include "Core/HookRouter.h"
#include "Core/PendingPermission.h"
#include "Core/SessionState.h"
#include "Core/StatusLineInfo.h"
#include "Core/TerminalPermissionTracker.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

using namespace vantle;

namespace {

struct Session {
    AgentTree tree;
    TerminalPermissionTracker tracker;
    SessionState state;
    AgentTree::Time now{};

    void fold(const HookEnvelope& envelope) {
        now += std::chrono::seconds(1);
        tree = std::move(tree).applying(envelope, now);
        auto [next, signals] = tracker.signals(envelope, tree);
        tracker = std::move(next);
        for (const auto& signal : signals)
            state = SessionState::reduce(state, signal);
        if (auto held = PendingPermission::make(UUID::random(), envelope))
            (void)held->isAnswerableQuestion();
    }

    // What devices are shown must stay consistent whatever the hooks said.
    void check() const {
        if (state.pendingPermissions < 0)
            __builtin_trap();
        std::set<std::string_view> ids;
        for (const AgentNode& node : tree.agents)
            if (!ids.insert(node.id).second)
                __builtin_trap();
        std::set<std::string_view> shown;
        for (const AgentTree::Row& row : tree.rows())
            if (!shown.insert(row.node.id).second)
                __builtin_trap();
        (void)state.display();
    }
};

void routeStatusLine(const std::string& body) {
    auto routed = HookRouter::route({"/statusline/7997aa18-faf4-436f-bbf2-5e4d5e254d20", "t", body}, "t");
    if (routed)
        (void)StatusLineInfo::parse(routed->payload.as<RoutedMessage::Payload::StatusLine>()->report)
            .summary();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    Session session;
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\n'), input.size());
        const std::string body(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
        if (auto envelope = HookEnvelope::decode(body)) {
            session.fold(*envelope);
            session.check();
        }
        routeStatusLine(body);
    }
    return 0;
}
