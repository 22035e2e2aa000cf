#include "Platform/Process.h"
#include "Platform/ProcessHandle.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/CommandLine/NodeLauncher.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace vantle::NodeLauncherWindowsTests {

namespace {

using namespace std::chrono_literals;
using Kind = NodeLauncher::Stopped::Kind;

std::string systemProgram(const char* name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::filesystem::path(std::wstring(folder, length)).string() + "\\" + name;
}

} // namespace

// A node in another login session has a stop event of that session's, which this one cannot open: it
// is ended at once, and said so. A program under the node's name that made no stop event stands for it.
TEST(NodeLauncherWindows, ANodeTheStopEventCannotReachIsKilledAndSaidSo) {
    test::TemporaryFolder folder;
    const auto node = folder / "VANTLE-NODE.EXE";
    std::filesystem::copy_file(systemProgram("ping.exe"), node);
    auto process = Process::start({.executable = node.string(), .arguments = {"-n", "120", "127.0.0.1"}});
    ASSERT_TRUE(process);
    const NodeLauncher::Environment environment{{"LOCALAPPDATA", folder.path().string()}};
    std::filesystem::create_directories(folder / "Vantle Node");
    test::writeFile(folder / "Vantle Node" / "node.pid", (*process)->pid().text());

    const NodeLauncher::Limits limits{.launcherEnd = 60s, .settle = 0ms, .stopWait = 60s, .killWait = 60s};
    EXPECT_EQ(NodeLauncher::stopInstalledNode(environment, limits),
              (NodeLauncher::Stopped{Kind::killedInOtherSession, (*process)->pid()}));
    const auto ended = ProcessHandle::open((*process)->pid());
    EXPECT_TRUE(!ended || ended->endsWithin(0ms));
    EXPECT_FALSE(std::filesystem::exists(folder / "Vantle Node" / "node.pid"));
}

} // namespace vantle::NodeLauncherWindowsTests
