/*
 * Checks where Unicode::isWellFormed draws the line between allowed and forbidden UTF-8, and that
 * Unicode::repaired puts U+FFFD in place of the forbidden parts and leaves the rest as it was.
 */
#include "Platform/Unicode.h"

#include <gtest/gtest.h>

namespace vantle::UnicodeWellFormedTests {

TEST(UnicodeWellFormed, FollowsTheUnicodeRules) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"한국어 \xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong "/"
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false}, // cut short
        {"\x80", false},     // a lone continuation byte
        {"\xEF\xBF\xBF", true},
        {"\xF4\x8F\xBF\xBF", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Unicode::isWellFormed(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(UnicodeWellFormed, RepairReplacesEachMaximalIllFormedPart) {
    const std::string replacement = "\xEF\xBF\xBD";
    // The number of replacements depends on how far the bytes could still have become a character.
    // F0 9F 98 lacks only its last byte, so three bytes give one; after ED only 80 to 9F may
    // follow, so A0 ends that part and ED A0 80 gives three.
    const std::pair<std::string, std::string> cases[] = {
        {"ok", "ok"},
        {"a\xFF"
         "b",
         "a" + replacement + "b"},
        {"\xE2\x82"
         "x",
         replacement + "x"},                                       // one part: a cut-short sequence
        {"\xC0\xAF", replacement + replacement},                   // C0 is never a lead byte
        {"\xED\xA0\x80", replacement + replacement + replacement}, // surrogates: every byte
        {"\xF0\x9F\x98", replacement},
        {"한\x80", "한" + replacement},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(Unicode::repaired(bytes), expected) << testing::PrintToString(bytes);
    }
}

} // namespace vantle::UnicodeWellFormedTests
