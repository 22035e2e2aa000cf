#include "Platform/Socket.h"
#include "VantleNodeKit/Net/NetHub.h"
#include "VantleNodeKit/Net/VNC/ScreenNode.h"
#include "VantleNodeKit/Net/VNC/VNCRelay.h"
#include "VantleNodeKit/Net/VNC/WindowTo.h"
#include "VantleNodeKit/Transport/HTTPClient.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vantle::VNCRelayTests {
namespace {

using test::ScreenNode;
using test::WindowTo;

std::uint16_t closedPort() {
    return Socket::listen("127.0.0.1", 0, 1)->localPort();
}

TEST(VNCRelayTest, RequestedPortIs5900WhenAbsentAndOtherwiseADecimalPort) {
    const struct {
        std::optional<std::string> text;
        std::optional<int> port;
    } cases[] = {
        {std::nullopt, 5900},
        {"1", 1},
        {"65535", 65535},
        {"5901", 5901},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"59 00", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& example : cases) {
        HTTPServerRequest::Fields query;
        if (example.text)
            query["port"] = *example.text;
        EXPECT_EQ(VNCRelay::requestedPort(query), example.port) << example.text.value_or("(absent)");
    }
}

TEST(VNCRelayTest, RefusesBeforeTouchingAnyScreen) {
    const std::uint16_t nobody = closedPort();
    const std::string nobodyText =
        "이 PC의 화면 공유(VNC, 포트 " + std::to_string(nobody) + ")가 꺼져 있어요";
    enum class Caller { nobody, device, wrongBearerGoodQuery, mesh };
    const struct {
        std::string name;
        Caller caller;
        std::string query;
        bool screenAllowed;
        int status;
        std::string text;
    } cases[] = {
        {"no token", Caller::nobody, "", true, 401, "짝지은 기기만 화면을 볼 수 있어요"},
        {"unknown bearer", Caller::wrongBearerGoodQuery, "", true, 401, "짝지은 기기만 화면을 볼 수 있어요"},
        {"port 0", Caller::device, "&port=0", true, 400, "포트는 1~65535 사이 숫자예요"},
        {"port 65536", Caller::device, "&port=65536", true, 400, "포트는 1~65535 사이 숫자예요"},
        {"port abc", Caller::device, "&port=abc", true, 400, "포트는 1~65535 사이 숫자예요"},
        {"second hop", Caller::mesh, "&machine=m1", true, 400,
         "기기 네트워크 요청은 다른 기기로 잇지 않아요"},
        {"screen off", Caller::device, "", false, 403, "이 PC는 원격 화면을 꺼 두었어요"},
        {"screen off, from the mesh", Caller::mesh, "", false, 403, "이 PC는 원격 화면을 꺼 두었어요"},
        {"no VNC server", Caller::device, "&port=" + std::to_string(nobody), true, 503, nobodyText},
        {"no VNC server, from the mesh", Caller::mesh, "&port=" + std::to_string(nobody), true, 503,
         nobodyText},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        ScreenNode node;
        node.screenAllowed = example.screenAllowed;
        HTTPClient::RequestHeaders headers;
        std::string query = "?x=1" + example.query;
        switch (example.caller) {
        case Caller::nobody:
            break;
        case Caller::device:
            headers["Authorization"] = "Bearer " + node.token;
            break;
        case Caller::wrongBearerGoodQuery:
            headers["Authorization"] = "Bearer nope";
            query += "&token=" + node.token;
            break;
        case Caller::mesh:
            headers["X-Vantle-Mesh"] = node.mark.secret();
            break;
        }
        const auto answer = node.get("/vnc" + query, headers);
        EXPECT_EQ(answer.status, example.status);
        EXPECT_EQ(answer.text(), example.text);
    }
}

TEST(VNCRelayTest, RelayRefusalsNameTheMachine) {
    ScreenNode other;
    ScreenNode node;
    WindowTo window(node.mark, other);
    const std::uint16_t windowGone = closedPort();
    const std::uint16_t nobody = closedPort();
    const struct {
        std::string name;
        std::string query;
        std::optional<std::uint16_t> window;
        bool screenThere;
        int status;
        std::string text;
    } cases[] = {
        {"no device network", "machine=m1", std::nullopt, true, 502, "기기 네트워크에 들어가 있지 않아요"},
        {"window gone", "machine=m1", windowGone, true, 502,
         "작업실 PC에 닿지 못했어요: 127.0.0.1:" + std::to_string(windowGone) + "에 연결하지 못했어요"},
        {"unknown to the window", "machine=m2", window.port(), true, 404,
         "다른 기기에 닿지 못했어요 (HTTP 404)"},
        {"screen off there", "machine=m1", window.port(), false, 403,
         "작업실 PC에서 원격 화면을 꺼 두었어요"},
        {"no VNC server there", "machine=m1&port=" + std::to_string(nobody), window.port(), true, 503,
         "작업실 PC의 화면 공유(VNC)가 꺼져 있어요"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        other.screenAllowed = example.screenThere;
        node.hub.setWindow(example.window ? std::optional(NetHub::Window{"127.0.0.1", *example.window})
                                          : std::nullopt);
        const auto answer = node.get("/vnc?" + example.query, {{"Authorization", "Bearer " + node.token}});
        EXPECT_EQ(answer.status, example.status);
        EXPECT_EQ(answer.text(), example.text);
    }
    // The window was asked with this node's mark for the other node's /vnc on the asked port.
    const auto asked = window.requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().path, "/peer/m1/vnc");
    EXPECT_EQ(asked.back().query, (HTTPServerRequest::Fields{{"port", std::to_string(nobody)}}));
    EXPECT_EQ(asked.back().headers.at("x-vantle-mesh"), node.mark.secret());
}

} // namespace
} // namespace vantle::VNCRelayTests
