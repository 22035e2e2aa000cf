#include "Platform/UTF8Path.h"
#include "Platform/win32/WindowsTools.h"
#include "Support/Eventually.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/Hosting/PTYProcess.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>

namespace vantle::PTYProcessWindowsTests {

namespace {

using namespace std::chrono_literals;

// The last count a looping program wrote to the file; none while the file cannot be read.
std::optional<std::string> countIn(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::string count;
    if (!std::getline(stream, count) || count.empty())
        return std::nullopt;
    return count;
}

// Whether the count in the file has stopped growing: the same for a good while, however often it is looked
// at. A program that writes it after each line of its console stops when the console can take no more.
bool countStops(const std::filesystem::path& file) {
    std::optional<std::string> last;
    auto sameSince = std::chrono::steady_clock::now();
    return test::eventually([&] {
        const auto now = std::chrono::steady_clock::now();
        if (const auto count = countIn(file); count && count != last) {
            last = count;
            sameSince = now;
        }
        return last && now - sameSince >= 2s;
    });
}

} // namespace

// The node's actor ends terminals, and must not wait on the system for it. Closing a Windows pseudo console
// waits until the console has ended, which it does only once the output it still holds has been read: a
// terminal whose output is not being read just then (its reader held up, here by a device's slow frames)
// would hold whoever closes it for as long.
TEST(WindowsPTYProcess, TerminateReturnsWhileTheTerminalsOutputIsNotRead) {
    const test::TemporaryFolder folder;
    auto process = PTYProcess::create(80, 25);
    std::promise<void> holding, released;
    std::promise<int> ended;
    process->onOutput = [&, first = true, release = released.get_future().share()](std::string_view) mutable {
        if (std::exchange(first, false)) {
            holding.set_value();
            release.wait();
        }
    };
    process->onExit = [&](int code) { ended.set_value(code); };
    // The count goes to a file in the folder it runs in.
    process->start(test::systemProgram("cmd.exe"),
                   {"/c", "for /L %i in (1,1,1000000) do (echo line %i of a flood & echo %i>count)"}, {},
                   utf8Text(folder.path()));
    ASSERT_EQ(holding.get_future().wait_for(test::eventualLimit), std::future_status::ready);
    // The reader holds one piece of output; the flood fills the console's pipe, and then the console waits.
    const bool full = countStops(folder / "count");

    auto terminated = std::async(std::launch::async, [&] { process->terminate(0ms); });
    const auto returned = terminated.wait_for(test::eventualLimit);
    // The program is killed after its grace, and its end reported, while the console is still closing.
    const auto reported = ended.get_future().wait_for(test::eventualLimit);
    // However the test ends, the reader goes on.
    released.set_value();
    ASSERT_TRUE(full) << "the flood never filled the console's pipe";
    EXPECT_EQ(returned, std::future_status::ready);
    EXPECT_EQ(reported, std::future_status::ready);
}

} // namespace vantle::PTYProcessWindowsTests
