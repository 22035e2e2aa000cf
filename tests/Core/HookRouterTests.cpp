#include "Core/HookRouter.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

constexpr const char* token = "tok-123";
constexpr const char* routeText = "7997aa18-faf4-436f-bbf2-5e4d5e254d20";
const std::string hookBody = R"({"session_id":"s1","hook_event_name":"Notification","message":"m"})";

HTTPRequest request(std::string method, std::string path, std::string body = hookBody,
                    std::optional<std::pair<std::string, std::string>> header = std::pair{"X-Vantle-Token",
                                                                                          token}) {
    HTTPRequest request{std::move(method), std::move(path), {}, std::move(body)};
    if (header)
        request.setHeader(header->first, header->second);
    return request;
}

struct RouteCase {
    const char* name;
    HTTPRequest request;
    int status;
};

void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << c.name;
}

class HookRouting : public testing::TestWithParam<RouteCase> {};

TEST_P(HookRouting, AnswersWithTheStatusOfTheFirstFailedCheck) {
    auto result = HookRouter::route(GetParam().request, token);
    EXPECT_EQ(result.response.status, GetParam().status);
    EXPECT_EQ(result.response.body, "");
    EXPECT_EQ(result.message.has_value(), GetParam().status == 200);
}

const std::string hookPath = std::string("/hook/") + routeText;
const std::string statusPath = std::string("/statusline/") + routeText;

INSTANTIATE_TEST_SUITE_P(
    Table, HookRouting,
    testing::Values(
        RouteCase{"Hook", request("POST", hookPath), 200},
        RouteCase{"StatusLine", request("POST", statusPath, "42"), 200},
        RouteCase{"StatusLineNull", request("POST", statusPath, "null"), 200},
        RouteCase{"UpperCaseRouteID", request("POST", "/hook/7997AA18-FAF4-436F-BBF2-5E4D5E254D20"), 200},
        RouteCase{"SlashesDoNotMatter", request("POST", "//hook///" + std::string(routeText) + "/"), 200},
        RouteCase{"HeaderInUpperCase",
                  request("POST", hookPath, hookBody, std::pair{"X-VANTLE-TOKEN", token}), 200},
        RouteCase{"LowerCaseMethod", request("post", hookPath), 405},
        RouteCase{"Get", request("GET", hookPath), 405},
        RouteCase{"GetToAWrongPath", request("GET", "/nowhere"), 405},
        RouteCase{"NoToken", request("POST", hookPath, hookBody, std::nullopt), 401},
        RouteCase{"WrongToken", request("POST", hookPath, hookBody, std::pair{"x-vantle-token", "tok-124"}),
                  401},
        RouteCase{"TokenWithTrailingBlank",
                  request("POST", hookPath, hookBody, std::pair{"x-vantle-token", std::string(token) + " "}),
                  401},
        RouteCase{"TokenInAnotherHeader", request("POST", hookPath, hookBody, std::pair{"x-token", token}),
                  401},
        RouteCase{"WrongTokenToAWrongPath",
                  request("POST", "/nowhere", hookBody, std::pair{"x-vantle-token", "x"}), 401},
        RouteCase{"RouteNotAUUID", request("POST", "/hook/session-1"), 404},
        RouteCase{"BareHook", request("POST", "/hook"), 404},
        RouteCase{"ThirdPiece", request("POST", hookPath + "/more"), 404},
        RouteCase{"OtherKind", request("POST", std::string("/hooks/") + routeText), 404},
        RouteCase{"KindIsCaseSensitive", request("POST", std::string("/Hook/") + routeText), 404},
        RouteCase{"LacksSessionID", request("POST", hookPath, R"({"hook_event_name":"Stop"})"), 400},
        RouteCase{"HookNotJSON", request("POST", hookPath, "{"), 400},
        RouteCase{"EmptyHookBody", request("POST", hookPath, ""), 400},
        RouteCase{"StatusLineNotJSON", request("POST", statusPath, "nope"), 400}),
    [](const auto& info) { return info.param.name; });

TEST(HookRouter, HandsTheNodeTheDecodedMessage) {
    auto hook = HookRouter::route(request("POST", hookPath), token);
    ASSERT_TRUE(hook.message);
    EXPECT_EQ(hook.message->routeID, *UUID::parse(routeText));
    EXPECT_FALSE(hook.message->requestID);
    auto envelope = hook.message->payload.as<RoutedMessage::Payload::Hook>();
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->envelope.event, (HookEvent{HookEvent::Notification{"m", std::nullopt}}));

    auto status = HookRouter::route(request("POST", statusPath, "42"), token);
    ASSERT_TRUE(status.message);
    EXPECT_EQ(status.message->payload,
              (RoutedMessage::Payload{RoutedMessage::Payload::StatusLine{JSONValue(42)}}));
}

TEST(HookRouter, HoldsOnlyPermissionRequests) {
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
    held.requestID.reset();
    EXPECT_EQ(held, message);
}

} // namespace
} // namespace vantle
