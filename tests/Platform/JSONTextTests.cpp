#include "Platform/JSONText.h"

#include <gtest/gtest.h>
#include <limits>

namespace vantle::JSONTextTests {

TEST(JSONText, WritesCompactSortedWithIntegralNumbersAndPlainSlashes) {
    nlohmann::json document = {
        {"type", "error"}, {"message", "a/b"}, {"at", 1500.0}, {"ratio", 0.5}, {"list", {1.0, -0.0, 2.5e20}}};
    EXPECT_EQ(JSONText::write(document),
              R"({"at":1500,"list":[1,0,2.5e+20],"message":"a/b","ratio":0.5,"type":"error"})");
}

TEST(JSONText, RefusesNonFiniteNumbers) {
    EXPECT_THROW(JSONText::write({{"x", std::numeric_limits<double>::quiet_NaN()}}),
                 JSONText::UnrepresentableNumber);
    EXPECT_THROW(JSONText::write({std::numeric_limits<double>::infinity()}), JSONText::UnrepresentableNumber);
}

TEST(JSONText, RepairsInvalidUTF8OnOutput) {
    EXPECT_EQ(JSONText::write(std::string("a\xff"
                                          "b")),
              "\"a\xEF\xBF\xBD"
              "b\"");
}

TEST(JSONText, ParsesOneValueAndReportsErrors) {
    struct Case {
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {" {\"a\": [1, true, null]} ", true},
        {"{\"a\": 1} {}", false}, // two values
        {"{\"a\": 1", false},     // cut short
        {"", false},
        {"\"\xff\"", false},  // invalid UTF-8 inside a string
        {"[\"]]]]\"]", true}, // brackets inside strings do not count as nesting
        {std::string(512, '[') + std::string(512, ']'), true},
        {std::string(513, '[') + std::string(513, ']'), false},
    };
    for (const auto& [text, parses] : cases) {
        EXPECT_EQ(JSONText::parse(text).has_value(), parses) << text.substr(0, 40);
    }
}

TEST(JSONText, HalvesOfSurrogatePairsReadAsReplacementCharacters) {
    struct Case {
        std::string text;
        std::string value;
    };
    const Case cases[] = {
        {R"("a\ud83d")", "a\uFFFD"},                     // a string cut after the high half
        {R"("\ude00b")", "\uFFFDb"},                     // a low half alone
        {R"("\ud83d\ud83d\ude00")", "\uFFFD\U0001F600"}, // a lone high half before a whole pair
        {R"("\ud83d\u0041")", "\uFFFDA"},                // followed by an escape that is no low half
        {R"("\\ud83d")", "\\ud83d"},                     // an escaped backslash, not an escape
        {R"("\uD83D\uDE00")", "\U0001F600"},             // a whole pair in upper case
    };
    for (const auto& [text, value] : cases) {
        auto result = JSONText::parse(text);
        ASSERT_TRUE(result.has_value()) << text << ": " << result.error().message;
        EXPECT_EQ(result->get<std::string>(), value) << text;
    }
    EXPECT_FALSE(JSONText::parse(R"("\ud83")").has_value()); // a cut escape stays an error
}

TEST(JSONText, DeepNestingIsRefusedWithoutRecursing) {
    std::string hostile(1'000'000, '[');
    auto result = JSONText::parse(hostile);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("512"), std::string::npos);
}

} // namespace vantle::JSONTextTests
