/*
 * Checks reading single hex digits, appending numbers at a fixed width and percent-encoding bytes
 * that a predicate does not keep.
 */
#include "Platform/Hex.h"

#include <gtest/gtest.h>

namespace vantle::HexTests {

TEST(Hex, ReadsADigitOfEitherCaseAndNothingElse) {
    // The refused characters include the direct neighbours of the accepted ranges: '/' and ':'
    // around the digits, '@' and '`' before the letters.
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                                          {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1},
                                          {' ', -1}, {'\0', -1}};
    for (const auto& [digit, value] : cases)
        EXPECT_EQ(Hex::value(digit), value) << digit;
}

TEST(Hex, WritesTheLowestDigitsMostSignificantFirst) {
    std::string text;
    Hex::append(text, 0xAB, 2);
    Hex::append(text, 0x2028, 4, Hex::Letters::upper);
    // A width of 2 keeps the low eight bits, so 0x1F5 is written as "f5".
    Hex::append(text, 0x1F5, 2);
    EXPECT_EQ(text, "ab2028f5");
}

TEST(Hex, PercentEncodesEveryByteThatIsNotKept) {
    EXPECT_EQ(Hex::percentEncoded("a b/é~Z9", Hex::isASCIIAlphanumeric), "a%20b%2F%C3%A9%7EZ9");
    EXPECT_EQ(Hex::percentEncoded("", Hex::isASCIIAlphanumeric), "");
    // The predicate alone decides: here even letters are encoded.
    EXPECT_EQ(Hex::percentEncoded("a-b", [](unsigned char byte) { return byte == '-'; }), "%61-%62");
}

} // namespace vantle::HexTests
