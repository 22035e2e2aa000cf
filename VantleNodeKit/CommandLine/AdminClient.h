#pragma once

#include "Platform/Failure.h"
#include "VantleNodeKit/Transport/HTTPClient.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// What the command-line clients of the running node share: one HTTP request to the node's admin API,
// with the admin secret of the data directory, and its answer turned into a message or a failure.
// The request goes to the address the running node recorded in run.json (loopback when none is), on
// --port, else the port recorded there, else 7780.
struct AdminClient {
    using Arguments = std::vector<std::string>;

    struct Request {
        std::string method;
        std::string target;
        // Sent as JSON; none for a request without a body.
        std::optional<std::string> body;
        double timeoutSeconds = 0;
    };

    static constexpr std::int64_t defaultPort = 7780;
    static constexpr std::string_view noSecret = "노드를 한 번 켠 뒤에 다시 해 주세요.";

    // The node's port: the given one (--port as a signed number), else the one in run.json, else 7780.
    // Checked before any secret goes out: the secret is for the node alone, and a port outside 1 to
    // 65535 names no node, not the nearest one.
    static std::expected<std::uint16_t, Failure> port(std::optional<long long> given,
                                                      const std::filesystem::path& dataDirectory);
    // The arguments after the command word that are no flag nor a flag's value.
    static std::vector<std::string> positional(const Arguments& arguments);

    // The node's answer, whatever its status. A failure when the port names no node, the secret
    // cannot be read or no answer came (the cause is not shown: the node is either not running or not
    // this node). `givenPort` is --port as a signed number, when it is one.
    static std::expected<HTTPClient::Response, Failure> exchange(const Request& request,
                                                                 std::optional<long long> givenPort,
                                                                 const std::filesystem::path& dataDirectory);
    // The body of a 200 answer; any other status fails with the refusal.
    static std::expected<std::string, Failure> send(const Request& request,
                                                    std::optional<long long> givenPort,
                                                    const std::filesystem::path& dataDirectory);
    // A non-200 answer as the user reads it: the node's own text, else its status.
    static std::string refusal(const HTTPClient::Response& answer);
    static std::string connectionFailure(std::int64_t port);
};

} // namespace vantle
