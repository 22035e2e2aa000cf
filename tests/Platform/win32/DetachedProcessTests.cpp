#include "Platform/DetachedProcess.h"
#include "Platform/win32/WindowsTools.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace vantle {

namespace {

using namespace std::chrono_literals;

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

} // namespace

// The windowless start itself (no console window, its own console, outside the starter's job) only shows
// on Windows; what wine shows is the program started with its streams and environment.
TEST(WindowsDetachedProcess, StartsTheProgramWithItsOutputAppendedToTheFile) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantle-detached-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path log = folder / "node.log";
    std::ofstream(log, std::ios::binary) << "before\r\n";
    char systemRoot[MAX_PATH] = {};
    GetEnvironmentVariableA("SystemRoot", systemRoot, MAX_PATH);

    const auto started = DetachedProcess::start(
        test::systemProgram("cmd.exe"), {"/c", "echo %VANTLE_PROBE%& cd"}, folder.string(), log.string(),
        {{"SystemRoot", systemRoot}, {"VANTLE_PROBE", "detached"}});

    ASSERT_TRUE(started) << started.error().message();
    EXPECT_TRUE(test::endsWithin(static_cast<DWORD>(started->value()), 30000));
    EXPECT_EQ(contentsOf(log), "before\r\ndetached\r\n" + folder.string() + "\r\n");
    std::filesystem::remove_all(folder);
}

TEST(WindowsDetachedProcess, AFileThatCannotBeOpenedIsTheError) {
    const auto started = DetachedProcess::start(test::systemProgram("cmd.exe"), {}, "C:\\",
                                                "C:\\no\\such\\folder\\node.log", {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().operation, "CreateFileW(C:\\no\\such\\folder\\node.log)");
}

} // namespace vantle
