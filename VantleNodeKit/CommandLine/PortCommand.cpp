#include "VantleNodeKit/CommandLine/PortCommand.h"

#include "Platform/Try.h"
#include "VantleNodeKit/CommandLine/AdminClient.h"
#include "VantleNodeKit/CommandLine/CommandDispatcher.h"

namespace vantle::PortCommandLine {

namespace {

using Result = std::expected<std::string, Failure>;

// The admin request under the common rules; the body of a 200 answer.
std::expected<std::string, Failure> send(std::string method, std::string target,
                                         std::optional<std::string> body,
                                         const std::filesystem::path& dataDirectory,
                                         std::optional<long long> givenPort) {
    const AdminClient::Request request{std::move(method), std::move(target), std::move(body), timeoutSeconds};
    auto answer = AdminClient::send(request, givenPort, dataDirectory);
    if (!answer)
        return std::unexpected(Failure{answer.error()});
    return std::move(*answer);
}

std::string tunnelText(const WirePort& port) {
    return port.machineName + "의 " + std::to_string(port.port);
}

std::string local(const WirePort& port) {
    return "127.0.0.1:" + std::to_string(port.localPort);
}

Result open(const Arguments& arguments, const std::vector<std::string>& positional,
            const std::filesystem::path& dataDirectory, std::optional<long long> givenPort) {
    const auto remotePort = positional.size() >= 3 ? CommandDispatcher::integer(positional[2]) : std::nullopt;
    if (!remotePort)
        return std::unexpected(Failure{std::string(openNeeds)});
    // The range is the node's to judge: it answers 0 or 70000 with its own text.
    const OpenBody body{positional[1], *remotePort, CommandDispatcher::option("--label", arguments)};
    const auto answer =
        VANTLE_TRY(send("POST", "/api/admin/ports/open", WireCoding::write(body), dataDirectory, givenPort));
    const auto opened = WireCoding::read<WirePort>(answer);
    if (!opened)
        return std::unexpected(Failure{std::string(unreadableAnswer)});
    return tunnelText(*opened) + " 포트를 이 PC의 " + local(*opened) + "로 이었어요.\n브라우저라면 http://" +
           local(*opened) + " · 닫기: vantle-node port close " + shortID(*opened);
}

Result list(const std::filesystem::path& dataDirectory, std::optional<long long> givenPort) {
    const auto answer = VANTLE_TRY(send("GET", "/api/admin/ports", std::nullopt, dataDirectory, givenPort));
    const auto ports = WireCoding::read<std::vector<WirePort>>(answer);
    if (!ports)
        return std::unexpected(Failure{std::string(unreadableAnswer)});
    return describe(*ports);
}

Result close(const std::vector<std::string>& positional, const std::filesystem::path& dataDirectory,
             std::optional<long long> givenPort) {
    if (positional.size() < 2)
        return std::unexpected(Failure{std::string(closeNeeds)});
    // The node resolves the key (id, local port or id prefix) against its own list.
    const CloseBody body{positional[1]};
    const auto answer =
        VANTLE_TRY(send("POST", "/api/admin/ports/close", WireCoding::write(body), dataDirectory, givenPort));
    // The tunnel is closed either way; an unreadable answer only leaves out which one it was.
    const auto closed = WireCoding::read<WirePort>(answer);
    if (!closed)
        return "포트 연결을 닫았어요.";
    return "포트 연결을 닫았어요 (" + tunnelText(*closed) + " → " + local(*closed) + ").";
}

// The arguments after "port" that are neither options nor their values. Every argument that begins
// with "--" takes the one after it, whatever that looks like, also an option this command does not
// know: its value never stays behind to be taken for a machine or a port.
std::vector<std::string> positionalOf(const Arguments& arguments) {
    std::vector<std::string> found;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (arguments[index].starts_with("--"))
            ++index;
        else
            found.push_back(arguments[index]);
    }
    return found;
}

} // namespace

Result run(const Arguments& arguments, const std::filesystem::path& dataDirectory,
           std::optional<long long> port) {
    const auto positional = positionalOf(arguments);
    const std::string_view action = positional.empty() ? "" : std::string_view(positional[0]);
    if (action == "open")
        return open(arguments, positional, dataDirectory, port);
    if (action == "list")
        return list(dataDirectory, port);
    if (action == "close")
        return close(positional, dataDirectory, port);
    return std::unexpected(Failure{std::string(usage)});
}

std::string describe(const std::vector<WirePort>& ports) {
    if (ports.empty())
        return "연 포트 연결이 없어요. vantle-node port open <기기 이름|ID> <포트>로 열어요.";
    std::string text;
    for (const WirePort& port : ports) {
        if (!text.empty())
            text += '\n';
        text +=
            shortID(port) + "  " + port.machineName + ":" + std::to_string(port.port) + " → " + local(port);
        if (port.label)
            text += "  " + *port.label;
        text += "  연결 " + std::to_string(port.connections);
    }
    return text;
}

std::string shortID(const WirePort& port) {
    return port.id.lower().substr(0, 8);
}

} // namespace vantle::PortCommandLine
