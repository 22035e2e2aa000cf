#pragma once

#include "Platform/Failure.h"
#include "Wire/WireNet.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The commands that put this machine into the device network, or change how the others see it,
// through the running node's admin API: `join <초대 코드>`, `invite`, `control start` and
// `rename <이름>`.
struct NetCommandLine {
    using Arguments = std::vector<std::string>;

    using Result = std::expected<std::string, Failure>;

    // The device network's commands wait for the mesh helper, which may take long.
    static constexpr double timeoutSeconds = 180;
    static constexpr std::string_view unknownCommand =
        "알 수 없는 명령이에요. vantle-node만 치면 사용법이 나와요.";
    static constexpr std::string_view codeNeeded = "초대 코드가 필요해요: vantle-node join <초대 코드>";
    static constexpr std::string_view nameNeeded =
        "1~40자 이름이 필요해요: vantle-node rename <이름> (예: vantle-node rename \"연구실 PC\")";
    static constexpr std::string_view unreadableInvite = "초대 코드를 읽지 못했어요";

    // `arguments` starts with the command word; `port` is --port as a signed number, when it is one.
    static Result run(const Arguments& arguments, const std::filesystem::path& dataDirectory,
                      std::optional<long long> port);

    // What to tell the user once the control PC runs; with the internet scope also how far it is
    // reachable from outside.
    static std::string controlStarted(const std::optional<WireNet::Control>& control);

    // An invite's expiry as "yyyy-MM-dd HH:mm" in the time zone (this machine's when none is named);
    // the text unchanged when it is no internet date-time.
    static std::string expiry(std::string_view expiresAt, const std::optional<std::string>& timeZone = {});
};

} // namespace vantle
