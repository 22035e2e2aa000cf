#pragma once

#include "Platform/Process.h"
#include "Support/TemporaryFolder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantle::test {

// TigerVNC's standalone server (Xvnc) on a free display and a loopback port, for one test.
// It is asked to end when the test is over, so that it removes its display's lock.
class XvncServer {
public:
    static constexpr int width = 640;
    static constexpr int height = 480;
    static constexpr std::string_view desktopName = "vantle-screen-test";

    // The path of an installed program on the search path.
    static std::optional<std::string> installed(std::string_view name);

    // A server offering `securityTypes` (TigerVNC's names, such as "VncAuth" or "None"),
    // with a password file made by vncpasswd when a password is given. Throws when no server
    // came up on any of a few fresh ports.
    XvncServer(const std::string& securityTypes, const std::optional<std::string>& password);
    ~XvncServer();
    XvncServer(const XvncServer&) = delete;
    XvncServer& operator=(const XvncServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    std::string passwordFile(const std::string& password);
    // Nothing when the server ended before it was ready.
    std::unique_ptr<Process> launch(const std::string& securityTypes,
                                    const std::optional<std::string>& passwordFile, std::uint16_t port);

    TemporaryFolder folder_;
    std::unique_ptr<Process> process_;
    std::uint16_t port_ = 0;
};

} // namespace vantle::test
