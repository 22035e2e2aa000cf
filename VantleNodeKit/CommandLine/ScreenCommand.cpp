/*
 * Asks on the console for a VNC password and hands it, with an optional port, to ScreenSetup to be
 * saved in the node's data directory.
 */
#include "VantleNodeKit/CommandLine/ScreenCommand.h"

#include "Platform/StandardStream.h"
#include "VantleNodeKit/CommandLine/CommandDispatcher.h"
#include "VantleNodeKit/Net/VNC/ScreenSetup.h"
#include "VantleNodeKit/Node/NodePaths.h"

#include <algorithm>
#include <climits>

namespace vantle {

namespace {

using Dispatcher = CommandDispatcher;

// --port as a signed number; one beyond int stays beyond the port range, so that it is refused.
std::optional<int> givenPort(const ScreenCommand::Arguments& arguments) {
    const auto number = Dispatcher::givenPort(arguments);
    if (!number)
        return std::nullopt;
    // A bare cast could wrap into a plausible port: 4294973196 would become 5900, while the clamp
    // yields 2147483647.
    return static_cast<int>(std::clamp<long long>(*number, INT_MIN, INT_MAX));
}

} // namespace

int ScreenCommand::run(const Arguments& arguments, const Environment& environment) {
    if (arguments.size() < 2 || arguments[1] != "setup")
        Dispatcher::fail("사용법: vantle-node screen setup [--port 5900]");
    // Resolved before the prompt, so a missing data folder ends the command before the user types
    // a password.
    const auto paths = NodePaths::standard(environment);
    if (!paths)
        Dispatcher::fail("데이터 폴더를 찾지 못했어요: " + paths.error().systemWords());

    constexpr std::string_view prompt = "화면 공유(VNC) 비밀번호: ";
    // Written without a line break, so the answer is typed on the same line.
    StandardStream::output().write(prompt);
    const std::string password = StandardStream::input().readLine();

    const auto saved = ScreenSetup::save(password, givenPort(arguments), paths->dataDirectory);
    if (!saved)
        Dispatcher::fail(saved.error().message);
    Dispatcher::print(*saved);
    return 0;
}

} // namespace vantle
