#pragma once

#include "VantleNodeKit/Net/VNC/RFBHandshakeFailure.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

class Socket;
class WebSocket;

// The security phase of RFB (the remote framebuffer protocol of VNC), played on both sides
// of a screen relay: as client towards a VNC server whose password the node holds, and as a
// server offering no authentication towards the viewer. After both, the two streams are
// joined and the viewer goes on with the initialisation as if it had authenticated itself.
struct RFBHandshake {
    using Failure = RFBHandshakeFailure;

    // Shown when the server rejects the stored password.
    static constexpr std::string_view passwordMismatch =
        "이 PC의 화면 공유 비밀번호(vnc.json)가 VNC 서버와 맞지 않아요. 화면 공유 설정을 다시 해 주세요";

    // The minor version of a 12-byte "RFB 003.xxx" version line; nothing for anything else.
    static std::optional<int> minorVersion(std::string_view data);

    // Authenticates to the server with `password`, up to the end of the security phase; the
    // client initialisation is left to the viewer. The node answers the server's own
    // version up to 3.8 and follows that version's rules. Each wait for the server is
    // limited to `timeoutSeconds`. Throws only Failure.
    static void authenticate(Socket& server, std::string_view password, double timeoutSeconds);

    // Greets the viewer as an RFB 3.8 server offering security type none, and returns what
    // the viewer sent beyond its part of the handshake (normally its client initialisation);
    // nothing when the viewer went away. Waits for the viewer without limit.
    static std::optional<std::string> greet(WebSocket& screen);
};

} // namespace vantle
