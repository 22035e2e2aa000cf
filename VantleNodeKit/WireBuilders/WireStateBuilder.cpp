/*
 * Converts the display state, plan usage and setup state into wire values without keeping anything
 * between calls. Variants are resolved by a visitor and enums by a switch, while optional limits
 * and times stay absent when the source has none.
 */
#include "VantleNodeKit/WireBuilders/WireStateBuilder.h"

namespace vantle {
namespace {

using State = WireDisplay::State;

// One overload for each display state, so a new state fails to compile until it has a wire form.
// The states without a payload set only the state and leave count and code at their defaults.
struct DisplayCase {
    WireDisplay operator()(const SessionDisplay::Idle&) const { return {State::idle}; }
    WireDisplay operator()(const SessionDisplay::Working&) const { return {State::working}; }
    WireDisplay operator()(const SessionDisplay::Finished&) const { return {State::finished}; }
    WireDisplay operator()(const SessionDisplay::AwaitingPermission& waiting) const {
        return {.state = State::awaitingPermission, .count = waiting.count};
    }
    WireDisplay operator()(const SessionDisplay::Exited& exited) const {
        return {.state = State::exited, .code = exited.code};
    }
};

std::optional<WireDate> wireDate(const std::optional<std::chrono::system_clock::time_point>& time) {
    return time ? std::optional(WireDate::from(*time)) : std::nullopt;
}

WireLimit wireLimit(const UsageLimit& limit) {
    return {limit.usedPercent, wireDate(limit.resetsAt)};
}

// Keeps a missing limit missing instead of turning it into one of zero percent. The dereferenced
// value picks the overload above, so this does not call itself.
std::optional<WireLimit> wireLimit(const std::optional<UsageLimit>& limit) {
    return limit ? std::optional(wireLimit(*limit)) : std::nullopt;
}

} // namespace

WireDisplay WireStateBuilder::display(const SessionDisplay& display) {
    return std::visit(DisplayCase{}, display.value);
}

WireUsage WireStateBuilder::usage(const PlanUsage& usage,
                                  std::optional<std::chrono::system_clock::time_point> checkedAt) {
    WireUsage wire{
        .session = wireLimit(usage.session), .week = wireLimit(usage.week), .checkedAt = wireDate(checkedAt)};
    wire.models.reserve(usage.models.size());
    for (const PlanUsage::ModelLimit& model : usage.models) {
        // A model's limit is not optional, unlike those of the session and the week, so each model
        // gives one entry.
        wire.models.push_back({model.name, wireLimit(model.limit)});
    }
    return wire;
}

WireState::Setup WireStateBuilder::setup(ClaudeSetup setup) {
    switch (setup) {
    case ClaudeSetup::notInstalled:
        return WireState::Setup::notInstalled;
    case ClaudeSetup::notLoggedIn:
        return WireState::Setup::notLoggedIn;
    case ClaudeSetup::ready:
        return WireState::Setup::ready;
    case ClaudeSetup::checking:
        // Checking shares the final return with a value outside the enumerators, so an unknown
        // state reads as not yet decided rather than as ready.
        break;
    }
    return WireState::Setup::checking;
}

} // namespace vantle
