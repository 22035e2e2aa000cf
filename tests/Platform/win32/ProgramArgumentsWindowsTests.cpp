#include "Platform/ExecutablePath.h"
#include "Platform/Process.h"
#include "Platform/ProcessEnvironment.h"
#include "Platform/ProgramArguments.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace vantle::ProgramArgumentsWindowsTests {

namespace {

using namespace std::chrono_literals;

constexpr const char* echoFile = "VANTLE_TEST_ARGUMENTS_FILE";

} // namespace

// The half of the case below that runs in the started copy of this program: it writes the arguments it
// reads, one a line.
TEST(ProgramArgumentsEcho, WritesTheArgumentsItWasGiven) {
    const auto environment = ProcessEnvironment::current();
    const auto file = environment.find(echoFile);
    if (file == environment.end())
        GTEST_SKIP() << "runs only in the copy that ProgramArguments.ReachTheProgramWhole starts";
    std::string lines;
    for (const auto& argument : ProgramArguments::of(0, nullptr))
        lines += argument + "\n";
    test::writeFile(pathFromUTF8(file->second), lines);
}

// Text outside the ANSI code page (Korean on most PCs) and what the quoting rules treat specially.
TEST(ProgramArguments, ReachTheProgramWhole) {
    test::TemporaryFolder folder;
    const auto self = ExecutablePath::current();
    ASSERT_TRUE(self);
    const std::vector<std::string> given{"--gtest_filter=ProgramArgumentsEcho.*",
                                         "rename",
                                         "연구실-PC",
                                         "C:\\자료\\앱 폴더\\",
                                         "\"따옴표\"",
                                         "",
                                         "VANTLE_NODE_DIR=D:\\자료"};
    auto environment = ProcessEnvironment::current();
    environment[echoFile] = utf8Text(folder / "arguments.txt");
    auto child = Process::start({.executable = *self,
                                 .arguments = given,
                                 .environment = environment,
                                 .output = Process::Stream::null});
    ASSERT_TRUE(child) << child.error().message();
    ASSERT_EQ((*child)->waitFor(60s), 0);

    std::string expected;
    for (const auto& argument : given)
        expected += argument + "\n";
    EXPECT_EQ(test::readFile(folder / "arguments.txt"), expected);
}

} // namespace vantle::ProgramArgumentsWindowsTests
