#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The commands that change how this machine appears to the others through the running node's admin
// API: `rename <이름>`.
struct NetCommandLine {
    using Arguments = std::vector<std::string>;

    static constexpr double timeoutSeconds = 180;
    static constexpr std::string_view unknownCommand =
        "알 수 없는 명령이에요. vantle-node만 치면 사용법이 나와요.";
    static constexpr std::string_view nameNeeded =
        "1~40자 이름이 필요해요: vantle-node rename <이름> (예: vantle-node rename \"연구실 PC\")";

    // `arguments` starts with the command word. The message to print, or the failure's text.
    static std::expected<std::string, std::string> run(const Arguments& arguments,
                                                       const std::filesystem::path& dataDirectory);
};

} // namespace vantle
