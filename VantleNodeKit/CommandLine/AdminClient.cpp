/*
 * Sends a command's HTTP request to the node and turns what goes wrong into a Failure with text
 * for the user. send() builds on exchange(), which settles the port, loads the admin secret from
 * the data directory and puts it in a header. Both come before the connection, so a bad port or a
 * missing secret is reported without contacting the node. positional() is separate and works on
 * the command's arguments alone.
 */
#include "VantleNodeKit/CommandLine/AdminClient.h"

#include "Platform/Try.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/CommandLine/RunFile.h"
#include "VantleNodeKit/Node/AdminSecret.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vantle {

namespace {

// The flags of any command that take the next argument as their value.
constexpr std::array<std::string_view, 7> valueFlags{"--port",   "--url", "--label", "--env",
                                                     "--listen", "--web", "--root"};

} // namespace

std::expected<std::uint16_t, Failure> AdminClient::port(std::optional<long long> given,
                                                        const std::filesystem::path& dataDirectory) {
    // A given port wins, then the run file's, then the default.
    const std::int64_t chosen = given ? *given : RunFile::read(dataDirectory).port.value_or(defaultPort);
    // Checked while still 64 bits wide: narrowed first, 65536 would turn into 0 and 65537 into 1.
    if (chosen < 1 || chosen > 65535)
        return std::unexpected(Failure{"포트는 1~65535예요: " + std::to_string(chosen)});
    return static_cast<std::uint16_t>(chosen);
}

std::vector<std::string> AdminClient::positional(const Arguments& arguments) {
    std::vector<std::string> found;
    // Index 0 is skipped. From {"x", "--port", "8080", "a", "--json"} only "a" is kept: "--port"
    // takes "8080" with it, and "--json" is dropped alone. A value flag at the very end just ends
    // the loop.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (std::ranges::find(valueFlags, argument) != valueFlags.end())
            ++index;
        else if (!argument.starts_with("--"))
            found.push_back(argument);
    }
    return found;
}

std::expected<HTTPClient::Response, Failure>
AdminClient::exchange(const Request& request, std::optional<long long> givenPort,
                      const std::filesystem::path& dataDirectory) {
    const auto port = VANTLE_TRY(AdminClient::port(givenPort, dataDirectory));
    const auto secret = AdminSecret::load(dataDirectory);
    if (!secret)
        return std::unexpected(Failure{std::string(noSecret)});
    HTTPClient::RequestHeaders headers{{"X-Vantle-Admin", *secret}};
    if (request.body)
        headers.emplace("Content-Type", "application/json");
    try {
        return HTTPClient::send(RunFile::read(dataDirectory).address, port, request.method, request.target,
                                headers, request.body.value_or(""), request.timeoutSeconds);
    } catch (const std::exception&) {
        // The exception's own text is dropped; callers see only a Failure naming the port.
        return std::unexpected(Failure{connectionFailure(port)});
    }
}

std::expected<std::string, Failure> AdminClient::send(const Request& request,
                                                      std::optional<long long> givenPort,
                                                      const std::filesystem::path& dataDirectory) {
    auto answer = VANTLE_TRY(exchange(request, givenPort, dataDirectory));
    if (answer.status == 200)
        return std::move(answer.body);
    return std::unexpected(Failure{refusal(answer)});
}

std::string AdminClient::refusal(const HTTPClient::Response& answer) {
    // Trimmed first, so that an answer of nothing but blanks falls back to the status number.
    std::string text(Unicode::trimWhitespaceAndLineBreaks(answer.text()));
    if (text.empty())
        return "노드가 거절했어요 (HTTP " + std::to_string(answer.status) + ")";
    return text;
}

std::string AdminClient::connectionFailure(std::int64_t port) {
    return "노드(포트 " + std::to_string(port) +
           ")에 연결하지 못했어요. vantle-node run으로 켜져 있는지 확인해 주세요.";
}

} // namespace vantle
