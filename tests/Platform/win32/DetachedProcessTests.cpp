#include "Platform/DetachedProcess.h"
#include "Platform/win32/WindowsTools.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace vantle::DetachedProcessTests {

// The windowless start itself (no console window, its own console, outside the starter's job) only shows
// on Windows; what wine shows is the program started with its streams and environment.
TEST(WindowsDetachedProcess, StartsTheProgramWithItsOutputAppendedToTheFile) {
    // The program's console host may still be in the folder a moment after the program ended; the folder
    // goes when it can.
    const test::TemporaryFolder folder;
    const std::filesystem::path log = folder / "node.log";
    test::writeFile(log, "before\r\n");
    char systemRoot[MAX_PATH] = {};
    GetEnvironmentVariableA("SystemRoot", systemRoot, MAX_PATH);

    const auto started = DetachedProcess::start(
        test::systemProgram("cmd.exe"), {"/c", "echo %VANTLE_PROBE%& cd"}, folder.path().string(),
        log.string(), {{"SystemRoot", systemRoot}, {"VANTLE_PROBE", "detached"}});

    ASSERT_TRUE(started) << started.error().message();
    EXPECT_TRUE(test::endsWithin(static_cast<DWORD>(started->value()), 30000));
    EXPECT_EQ(test::readFile(log), "before\r\ndetached\r\n" + folder.path().string() + "\r\n");
}

TEST(WindowsDetachedProcess, AFileThatCannotBeOpenedIsTheError) {
    const auto started = DetachedProcess::start(test::systemProgram("cmd.exe"), {}, "C:\\",
                                                "C:\\no\\such\\folder\\node.log", {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().operation, "CreateFileW(C:\\no\\such\\folder\\node.log)");
}

} // namespace vantle::DetachedProcessTests
