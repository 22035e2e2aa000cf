/*
 * Checks how HookRouter turns a post into a message or a refusal. Each table row goes through
 * route() with its body and through refusal() without it, and both must agree on the order of
 * checks: token, then route, then body. The other tests look at the decoded message, at which
 * messages hold their response, and at what holding() changes.
 */
#include "Core/HookRouter.h"

#include <gtest/gtest.h>

namespace vantle::HookRouterTests {
namespace {

constexpr const char* token = "tok-123";
// In lower case; the UpperCaseRouteID row spells the same id in capitals and has to be accepted
// too.
constexpr const char* routeText = "7997aa18-faf4-436f-bbf2-5e4d5e254d20";
// Readable as a hook, so rows about tokens and routes fail on nothing but the part they change.
const std::string hookBody = R"({"session_id":"s1","hook_event_name":"Notification","message":"m"})";

using Refusal = HookRouter::Refusal;

// The defaults describe a post that is taken. Fields are filled in order, so a row that changes a
// later one must also spell out those before it: an expected refusal needs the token and body
// given first.
struct RouteCase {
    const char* name;
    std::string route;
    // The token the post carried.
    std::optional<std::string> sent = token;
    std::string body = hookBody;
    // Nothing when the post is taken.
    std::optional<Refusal> refusal = std::nullopt;
};

void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << c.name;
}

class HookRouting : public testing::TestWithParam<RouteCase> {};

TEST_P(HookRouting, RefusesAtTheFirstFailedCheck) {
    const RouteCase& c = GetParam();
    auto result = HookRouter::route({c.route, c.sent, c.body}, token);
    // Turns the result into an optional refusal, with nullopt for a post that was taken, so one
    // comparison serves both outcomes.
    EXPECT_EQ(result ? std::nullopt : std::optional(result.error()), c.refusal);
    // Judged before the body arrives, the same post earns the same refusal unless only its body is at fault.
    auto byHead = HookRouter::refusal({c.route, c.sent, {}}, token);
    // The head cannot reveal a bad body: for HookNotJSON route() reports unreadableBody while
    // refusal() reports nothing.
    EXPECT_EQ(byHead, c.refusal == Refusal::unreadableBody ? std::nullopt : c.refusal);
}

const std::string hookPath = std::string("/hook/") + routeText;
const std::string statusPath = std::string("/statusline/") + routeText;

// WrongTokenToAWrongRoute breaks two rules and must report the token, which fixes the order.
// Tokens are compared exactly, so a trailing blank is enough to fail. Empty pieces between slashes
// are dropped: "//hook///id/" reads as hook and id, whereas "/more" adds a third piece and is
// refused. A status line may be any JSON value, even 42 or null, but a hook body has to decode as
// an envelope.
INSTANTIATE_TEST_SUITE_P(
    Table, HookRouting,
    testing::Values(RouteCase{"Hook", hookPath}, RouteCase{"StatusLine", statusPath, token, "42"},
                    RouteCase{"StatusLineNull", statusPath, token, "null"},
                    RouteCase{"UpperCaseRouteID", "/hook/7997AA18-FAF4-436F-BBF2-5E4D5E254D20"},
                    RouteCase{"SlashesDoNotMatter", "//hook///" + std::string(routeText) + "/"},
                    RouteCase{"NoToken", hookPath, std::nullopt, hookBody, Refusal::wrongToken},
                    RouteCase{"WrongToken", hookPath, "tok-124", hookBody, Refusal::wrongToken},
                    RouteCase{"TokenWithTrailingBlank", hookPath, std::string(token) + " ", hookBody,
                              Refusal::wrongToken},
                    RouteCase{"EmptyToken", hookPath, "", hookBody, Refusal::wrongToken},
                    RouteCase{"WrongTokenToAWrongRoute", "/nowhere", "x", hookBody, Refusal::wrongToken},
                    RouteCase{"RouteNotAUUID", "/hook/session-1", token, hookBody, Refusal::unknownRoute},
                    RouteCase{"BareHook", "/hook", token, hookBody, Refusal::unknownRoute},
                    RouteCase{"ThirdPiece", hookPath + "/more", token, hookBody, Refusal::unknownRoute},
                    RouteCase{"OtherKind", std::string("/hooks/") + routeText, token, hookBody,
                              Refusal::unknownRoute},
                    RouteCase{"KindIsCaseSensitive", std::string("/Hook/") + routeText, token, hookBody,
                              Refusal::unknownRoute},
                    RouteCase{"LacksSessionID", hookPath, token, R"({"hook_event_name":"Stop"})",
                              Refusal::unreadableBody},
                    RouteCase{"HookNotJSON", hookPath, token, "{", Refusal::unreadableBody},
                    RouteCase{"EmptyHookBody", hookPath, token, "", Refusal::unreadableBody},
                    RouteCase{"StatusLineNotJSON", statusPath, token, "nope", Refusal::unreadableBody}),
    [](const auto& info) { return info.param.name; });

TEST(HookRouter, HandsTheNodeTheDecodedMessage) {
    auto hook = HookRouter::route({hookPath, token, hookBody}, token);
    ASSERT_TRUE(hook);
    EXPECT_EQ(hook->routeID, *UUID::parse(routeText));
    // Routing this hook sets no request id; an id is added through holding().
    EXPECT_FALSE(hook->requestID);
    auto envelope = hook->payload.as<RoutedMessage::Payload::Hook>();
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->envelope.event, (HookEvent{HookEvent::Notification{"m", std::nullopt}}));

    auto status = HookRouter::route({statusPath, token, "42"}, token);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->payload, (RoutedMessage::Payload{RoutedMessage::Payload::StatusLine{JSONValue(42)}}));
}

TEST(HookRouter, HoldsOnlyPermissionRequests) {
    // Leaves the envelope's optional fields and the request id empty, so the event alone decides
    // the answer.
    auto hook = [](HookEvent event) {
        return RoutedMessage{
            UUID::random(), {RoutedMessage::Payload::Hook{{"s1", {}, {}, {}, {}, {}, event}}}, {}};
    };
    EXPECT_TRUE(HookRouter::holdsResponse(hook({HookEvent::PermissionRequest{"Bash", {}}})));
    EXPECT_FALSE(HookRouter::holdsResponse(hook({HookEvent::PreToolUse{{"Bash", {}, {}, {}}}})));
    EXPECT_FALSE(HookRouter::holdsResponse(hook({HookEvent::Notification{"m", {}}})));
    EXPECT_FALSE(HookRouter::holdsResponse({UUID::random(), {RoutedMessage::Payload::StatusLine{}}, {}}));
    EXPECT_FALSE(HookRouter::holdsResponse({UUID::random(), {RoutedMessage::Payload::RequestClosed{}}, {}}));
}

TEST(RoutedMessage, HoldingSetsOnlyTheRequestID) {
    RoutedMessage message{UUID::random(), {RoutedMessage::Payload::RequestClosed{}}, {}};
    UUID id = UUID::random();
    RoutedMessage held = message.holding(id);
    EXPECT_EQ(held.requestID, id);
    // With the one changed field cleared again, the message must equal the original, which shows
    // that holding() touched nothing else.
    held.requestID.reset();
    EXPECT_EQ(held, message);
}

} // namespace
} // namespace vantle::HookRouterTests
