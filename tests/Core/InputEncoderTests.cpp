/*
 * Checks how InputEncoder::submitChunks cuts a prompt into bracketed pastes followed by a lone
 * carriage return. The rows fix the limits of a chunk, 700 UTF-16 units and two line feeds, and
 * show that the text is cleaned and composed before it is measured.
 */
#include "Core/InputEncoder.h"

#include <gtest/gtest.h>

namespace vantle::InputEncoderTests {

namespace {

using Elements = std::vector<std::string>;

// The terminal's bracketed paste marks, which tell the program that the text between them was
// pasted and not typed.
std::string pasted(std::string_view text) {
    return "\x1b[200~" + std::string(text) + "\x1b[201~";
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i)
        result += piece;
    return result;
}

const std::string astral = "\xF0\x9F\x98\x80"; // 😀, two UTF-16 units
const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                           "\xE2\x80\x8D\xF0\x9F\x91\xA6"; // one character of 11 units

struct Case {
    const char* name;
    std::string prompt;
    Elements expected;
};

class InputEncoderChunks : public testing::TestWithParam<Case> {};

TEST_P(InputEncoderChunks, PastesChunksThenEnter) {
    EXPECT_EQ(InputEncoder::submitChunks(GetParam().prompt), GetParam().expected);
}

// In astral_351 the prompt is 702 units, so 350 emoji fill one chunk and the last starts another.
// A character is never split: 695 + 11 exceeds 700, so the family moves over whole, and a single
// character of 801 units gets an oversized chunk. Composing first turns 1400 units of "e" plus
// accent into 700, which fit.
INSTANTIATE_TEST_SUITE_P(
    Table, InputEncoderChunks,
    testing::Values(
        Case{"empty", "", {"\r"}}, Case{"only_escapes", "\x1b\x1b", {"\r"}},
        Case{"third_line_feed_starts_a_chunk", "a\nb\nc\nd", {pasted("a\nb\nc"), pasted("\nd"), "\r"}},
        Case{"ascii_1500",
             repeated("x", 1500),
             {pasted(repeated("x", 700)), pasted(repeated("x", 700)), pasted(repeated("x", 100)), "\r"}},
        Case{"astral_350_fit", repeated(astral, 350), {pasted(repeated(astral, 350)), "\r"}},
        Case{"astral_351", repeated(astral, 351), {pasted(repeated(astral, 350)), pasted(astral), "\r"}},
        Case{"line_ends", "a\r\nb\rc\n\r\nd", {pasted("a\nb\nc"), pasted("\n\nd"), "\r"}},
        Case{"escape_cannot_end_the_paste", "a\x1b[201~b", {pasted("a[201~b"), "\r"}},
        Case{"composed_before_counting",
             repeated("e\xCC\x81", 700),
             {pasted(repeated("\xC3\xA9", 700)), "\r"}},
        Case{"korean_jamo_compose",
             "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB" + repeated("가", 699),
             {pasted("한" + repeated("가", 699)), "\r"}},
        Case{"emoji_not_split_at_boundary",
             repeated("x", 695) + family,
             {pasted(repeated("x", 695)), pasted(family), "\r"}},
        Case{"one_character_over_the_limit",
             "x" + repeated("\xCC\x81", 800) + "b",
             {pasted("x" + repeated("\xCC\x81", 800)), pasted("b"), "\r"}},
        Case{"ill_formed_repaired", "a\xFF", {pasted("a\xEF\xBF\xBD"), "\r"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace

} // namespace vantle::InputEncoderTests
