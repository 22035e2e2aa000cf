#pragma once

#include "Platform/Failure.h"
#include "Wire/WireCoding.h"
#include "Wire/WirePort.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The port tunnels as the command line and the node's port admin API speak of them: the bodies of
// the open and close requests, the failure both sides report, and how a short key typed by the user
// finds a tunnel. The command's own operations live beside the other commands.
namespace PortCommandLine {

// POST /api/admin/ports/open.
struct OpenBody {
    // A machine id, name or host name, as the port service resolves it.
    std::string machine{};
    std::int64_t port = 0;
    std::optional<std::string> label{};

    bool operator==(const OpenBody&) const = default;
    VANTLE_WIRE_FIELDS(OpenBody, machine, port, label)
};

// POST /api/admin/ports/close.
struct CloseBody {
    // A tunnel's full id, its local port, or the beginning of its id.
    std::string id{};

    bool operator==(const CloseBody&) const = default;
    VANTLE_WIRE_FIELDS(CloseBody, id)
};

// The shortest id prefix that is looked for; shorter keys name a tunnel only as a whole id or a port.
inline constexpr std::size_t shortestPrefix = 4;

// The tunnel a key names: a full id, then a local port, then a unique beginning of an id (case
// ignored, at least four characters). The key is trimmed first and shown trimmed in failures.
std::expected<WirePort, Failure> find(std::string_view key, const std::vector<WirePort>& ports);

} // namespace PortCommandLine
} // namespace vantle
