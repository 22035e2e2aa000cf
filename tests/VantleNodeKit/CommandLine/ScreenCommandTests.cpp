/*
 * Checks that readLine stops at the first newline and drops the carriage return of a "\r\n"
 * ending, while one inside the line stays and empty input gives an empty password.
 */
#include "VantleNodeKit/CommandLine/ScreenCommand.h"

#include <gtest/gtest.h>
#include <sstream>

namespace vantle {

TEST(ScreenCommand, ThePasswordIsTheFirstLineWithoutItsEnding) {
    const std::pair<std::string, std::string> cases[] = {
        {"secret\n", "secret"}, {"secret\r\n", "secret"}, {"secret", "secret"}, {"", ""}, {"\n", ""},
        {"a b\nc\n", "a b"},    {"a\rb\n", "a\rb"},
    };
    for (const auto& [input, line] : cases) {
        std::istringstream stream(input);
        EXPECT_EQ(ScreenCommand::readLine(stream), line) << input;
    }
}

} // namespace vantle
