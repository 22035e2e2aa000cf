/*
 * Pins down how Unicode counts, cuts and visits the characters a reader sees (grapheme clusters),
 * and how it composes, trims, splits, lowercases and searches UTF-8 text. The samples at the top
 * are each one such character made of several code points; the tables join them with plain
 * letters, so a wrong boundary shows as a wrong count or a torn piece. Ill-formed bytes are mixed
 * in: cutting, visiting and trimming hand them back unchanged, while NFC replaces them.
 */
#include "Platform/Unicode.h"

#include <gtest/gtest.h>
#include <thread>

namespace vantle::UnicodeTests {

namespace {

// One character of 25 bytes: four emoji of two UTF-16 units each and three joiners of one unit, so
// 4 * 2 + 3 = 11 units.
const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                           "\xE2\x80\x8D\xF0\x9F\x91\xA6";             // man ZWJ woman ZWJ girl ZWJ boy
const std::string thumbsUpDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF";   // thumbs up + skin tone 6
const std::string flagKorea = "\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7";      // regional indicators K R
const std::string eAcute = "e\xCC\x81";                                // e + combining acute
const std::string hangulJamo = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"; // 한 as three conjoining jamo

std::string repeated(std::string_view piece, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i)
        result += piece;
    return result;
}

struct CountCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    std::string text;
    std::size_t graphemes;
    std::size_t utf16;
};

class UnicodeCount : public testing::TestWithParam<CountCase> {};

TEST_P(UnicodeCount, CountsCharactersAndUTF16Units) {
    EXPECT_EQ(Unicode::graphemeCount(GetParam().text), GetParam().graphemes);
    EXPECT_EQ(Unicode::utf16Length(GetParam().text), GetParam().utf16);
}

// Ill-formed bytes count by part. E2 82 is a sequence cut short and counts once, so with the "c"
// after it the result is 2; in ED A0 80 no byte can join the one before, so it is 3. CR LF is one
// character but two units, hence 3 and 4 for "a\r\nb".
INSTANTIATE_TEST_SUITE_P(
    Table, UnicodeCount,
    testing::Values(CountCase{"empty", "", 0, 0}, CountCase{"ascii", "hello", 5, 5},
                    CountCase{"korean", "안녕하세요", 5, 5}, CountCase{"korean_jamo", hangulJamo, 1, 3},
                    CountCase{"family", family, 1, 11}, CountCase{"skin_tone", thumbsUpDark, 1, 4},
                    CountCase{"flag", flagKorea, 1, 4}, CountCase{"two_flags", flagKorea + flagKorea, 2, 8},
                    CountCase{"combining", eAcute + eAcute, 2, 4},
                    CountCase{"many_marks", "a" + repeated("\xCC\x81", 20), 1, 21},
                    CountCase{"crlf", "a\r\nb", 3, 4},
                    CountCase{"lone_continuation",
                              "a\x80"
                              "b",
                              3, 3},
                    CountCase{"truncated_sequence",
                              "\xE2\x82"
                              "c",
                              2, 2},
                    CountCase{"invalid_lead_bytes", "\xFF\xFE", 2, 2},
                    CountCase{"overlong_slash", "\xC0\xAF", 2, 2},
                    CountCase{"surrogate_half", "\xED\xA0\x80", 3, 3}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

struct PrefixCase {
    std::string text;
    std::size_t count;
    std::string prefix;
};

// Threads that walk characters and end, as connection threads do, leave the next ones a working walk.
TEST(Unicode, CharactersCountTheSameInThreadsThatComeAndGo) {
    // Each thread is joined before the next begins, so fifty walks start and end in turn. The
    // expected 4 is two syllables, a space and the family.
    for (int thread = 0; thread < 50; ++thread) {
        std::thread([] { EXPECT_EQ(Unicode::graphemeCount("한글 " + family), 4u); }).join();
    }
    // The thread that outlives the others must still be able to walk characters after they have
    // ended.
    EXPECT_EQ(Unicode::graphemeCount(family + thumbsUpDark), 2u);
}

TEST(Unicode, PrefixNeverSplitsACharacter) {
    // The count is in characters, not bytes: 2 of "a", family and "b" keeps 1 + 25 bytes. A count
    // beyond the end gives the whole text, and 0 gives none.
    const std::vector<PrefixCase> cases{
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {"abc", 3, "abc"},
        {"abc", 10, "abc"},
        {"가나다", 2, "가나"},
        {"a" + family + "b", 2, "a" + family},
        {thumbsUpDark + "x", 1, thumbsUpDark},
        {eAcute + "x", 1, eAcute},
        {hangulJamo + "x", 1, hangulJamo},
        {"a\r\nb", 2, "a\r\n"},
        {"\xFF"
         "ab",
         1, "\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Unicode::graphemePrefix(c.text, c.count), c.prefix) << c.text << " / " << c.count;
}

TEST(Unicode, ForEachGraphemeVisitsWholeCharactersCoveringTheText) {
    const std::string text = "가" + family + eAcute + "\r\n" + thumbsUpDark + "\xFF";
    std::vector<std::string> seen;
    Unicode::forEachGrapheme(text, [&](std::string_view character) { seen.emplace_back(character); });
    // Joined in order, the pieces are the text again: nothing is skipped, CR LF stays together and
    // the ill-formed byte is a piece of its own.
    EXPECT_EQ(seen, (std::vector<std::string>{"가", family, eAcute, "\r\n", thumbsUpDark, "\xFF"}));
}

TEST(Unicode, NFCComposesAndRepairsIllFormedInput) {
    // The family has no composed form and comes back as it was. The cut-short E2 82 becomes a
    // single U+FFFD (EF BF BD), not one for each byte.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"plain", "plain"},
        {eAcute, "\xC3\xA9"},
        {hangulJamo, "한"},
        {family, family},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Unicode::nfc(input), expected) << input;
}

TEST(Unicode, TrimsBlanksAndOptionallyLineBreaks) {
    const std::string ideographicSpace = "\xE3\x80\x80";
    const std::string noBreakSpace = "\xC2\xA0";
    const std::string lineSeparator = "\xE2\x80\xA8";
    struct Case {
        std::string text;
        std::string blanks;
        std::string blanksAndBreaks;
    };
    // A line break at the edge stops the plain trim, so "\n x \r\n" comes back whole, with the
    // blanks inside its breaks. An ill-formed byte is not white space and stops both trims.
    const std::vector<Case> cases{
        {"", "", ""},
        {" \t ", "", ""},
        {"  Plan  ", "Plan", "Plan"},
        {ideographicSpace + "제목" + noBreakSpace, "제목", "제목"},
        {"\n x \r\n", "\n x \r\n", "x"},
        {lineSeparator + "x" + "\xC2\x85", lineSeparator + "x" + "\xC2\x85", "x"},
        {"\xFF x \xFF", "\xFF x \xFF", "\xFF x \xFF"},
        {" a b ", "a b", "a b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Unicode::trimWhitespace(c.text), c.blanks) << c.text;
        EXPECT_EQ(Unicode::trimWhitespaceAndLineBreaks(c.text), c.blanksAndBreaks) << c.text;
    }
}

TEST(Unicode, SplitsAtEveryLineBreakDroppingEmptyPieces) {
    // The literal is broken after \x85 because a hexadecimal escape takes every hexadecimal digit
    // that follows, and "f" is one.
    const std::string text = "\n\na\r\nb\rc\vd\fe\xC2\x85"
                             "f\xE2\x80\xA8g\xE2\x80\xA9h\n\n";
    EXPECT_EQ(Unicode::splitLines(text),
              (std::vector<std::string_view>{"a", "b", "c", "d", "e", "f", "g", "h"}));
    // Blanks before a break belong to the line; splitting does not trim.
    EXPECT_EQ(Unicode::splitLines("hello  \nworld"), (std::vector<std::string_view>{"hello  ", "world"}));
    EXPECT_TRUE(Unicode::splitLines("").empty());
    EXPECT_TRUE(Unicode::isLineBreak(U'\n'));
    EXPECT_FALSE(Unicode::isLineBreak(U' '));
}

TEST(Unicode, LowercasesBeyondASCII) {
    EXPECT_EQ(Unicode::lowercased("Claude-OPUS-4"), "claude-opus-4");
    // The Kelvin sign takes three bytes and its lowercase "k" one, so the result can be shorter
    // than the input.
    EXPECT_EQ(Unicode::lowercased("\xC3\x89T\xC3\x89 \xE2\x84\xAA"),
              "\xC3\xA9t\xC3\xA9 k"); // ÉTÉ, KELVIN SIGN
    EXPECT_EQ(Unicode::lowercased("한국어"), "한국어");
}

TEST(Unicode, FindsWhiteSpaceOfAnyKind) {
    EXPECT_FALSE(Unicode::containsWhiteSpace("/compact"));
    EXPECT_FALSE(Unicode::containsWhiteSpace("\xFF"
                                             "가"));
    for (const std::string text : {"a b", "a\tb", "a\nb",
                                   "a\xE3\x80\x80"
                                   "b",
                                   "a\xE2\x80\xA8"
                                   "b"})
        EXPECT_TRUE(Unicode::containsWhiteSpace(text)) << text;
}

} // namespace

} // namespace vantle::UnicodeTests
