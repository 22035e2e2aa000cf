#pragma once

#include "VantleNodeKit/Net/Ports/PortCommandLine.h"
#include "Wire/WirePort.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// `vantle-node port open|list|close`: the running node's port tunnels from a console, through its
// port admin API.
namespace vantle::PortCommandLine {

using Arguments = std::vector<std::string>;

// Opening waits for the node to find a free local port, no longer.
inline constexpr double timeoutSeconds = 30;
inline constexpr std::string_view usage = "사용법: vantle-node port open <기기 이름|ID> <포트> [--label "
                                          "이름] | port list | port close <id|로컬 포트>";
inline constexpr std::string_view openNeeds =
    "기기와 포트가 필요해요: vantle-node port open <기기 이름|ID> <포트> [--label 이름]";
inline constexpr std::string_view closeNeeds =
    "닫을 포트 연결이 필요해요: vantle-node port close <id|로컬 포트> (목록은 vantle-node port list)";
inline constexpr std::string_view unreadableAnswer = "노드의 답을 읽지 못했어요";

// `arguments` starts with "port"; `port` is --port as a signed number, when it is one.
std::expected<std::string, Failure>
run(const Arguments& arguments, const std::filesystem::path& dataDirectory, std::optional<long long> port);

// The text of `port list`: one line per tunnel, or how to open one.
std::string describe(const std::vector<WirePort>& ports);

// A tunnel's id as the user types it: its first eight hex digits, lower case.
std::string shortID(const WirePort& port);

} // namespace vantle::PortCommandLine
