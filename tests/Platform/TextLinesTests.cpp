/*
 * Checks how TextLines::split cuts text at each line feed and drops at most one carriage return
 * before it: n line feeds give n + 1 pieces, so "" is one empty line.
 */
#include "Platform/TextLines.h"

#include <gtest/gtest.h>

namespace vantle::TextLinesTests {
namespace {

TEST(TextLines, LineFeedsEndLinesWithOrWithoutACarriageReturn) {
    using Lines = std::vector<std::string_view>;
    const std::vector<std::pair<std::string_view, Lines>> cases{
        {"", {""}},
        {"one", {"one"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\rb\r", {"a\rb\r"}},
        {"a\r\r\nb", {"a\r", "b"}},
        {"\r\n", {"", ""}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(TextLines::split(text), lines) << testing::PrintToString(std::string(text));
}

} // namespace
} // namespace vantle::TextLinesTests
