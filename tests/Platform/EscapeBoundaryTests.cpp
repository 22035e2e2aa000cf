/*
 * Feeds a terminal stream in runs and checks that complete() passes on only what is finished,
 * holding an open character or escape sequence until the next run. The held bytes are state of the
 * boundary object, so runs must come in stream order and each case starts with a new object. Two
 * exceptions are covered as well: a string that outgrows the limit is let through, and application
 * strings are dropped.
 */
#include "Platform/EscapeBoundary.h"

#include <gtest/gtest.h>

namespace vantle::EscapeBoundaryTests {

namespace {

struct Split {
    const char* name;
    std::string first;
    std::string second;
    // What the first run may pass on; the rest must come with the second run.
    std::string passedFirst;
};

} // namespace

TEST(EscapeBoundary, HoldsBackWhatIsUnfinishedAtTheEndOfARun) {
    const std::vector<Split> table{
        {"plain text", "abc", "def", "abc"},
        {"a character split after its lead byte", "ab\xED", "\x95\x9C", "ab"},
        {"a four-byte character split inside", "x\xF0\x9F", "\x98\x80", "x"},
        {"a bare escape", "ab\x1b", "[m", "ab"},
        {"a control sequence without its final byte", "a\x1b[38;2;1", ";2;3m", "a"},
        {"a title without its terminator", "a\x1b]0;title", "\x07", "a"},
        {"a title whose string terminator is split", "a\x1b]0;title\x1b", "\\b", "a"},
        {"a device control string", "\x1bP$q", "m\x1b\\", ""},
        {"a finished title", "\x1b]0;t\x07z", "", "\x1b]0;t\x07z"},
        {"a stray continuation byte passes", "a\x80", "b", "a\x80"},
        {"a character interrupted by ASCII passes",
         "a\xED"
         "b",
         "c",
         "a\xED"
         "b"},
        {"an escape ends an unfinished sequence", "\x1b[12\x1b[", "m", "\x1b[12"},
        {"an escape ends a string", "\x1b]0;t\x1b[", "m", "\x1b]0;t"},
    };
    for (const Split& split : table) {
        SCOPED_TRACE(split.name);
        EscapeBoundary boundary;
        EXPECT_EQ(std::string(boundary.complete(split.first)), split.passedFirst);
        const std::string rest = std::string(boundary.complete(split.second));
        // The two results joined must equal the two runs joined, so that holding back neither
        // loses, repeats nor reorders a byte.
        EXPECT_EQ(split.passedFirst + rest, split.first + split.second);
        // In each row the second run completes whatever the first left open.
        EXPECT_EQ(boundary.heldBytes(), 0u);
    }
}

TEST(EscapeBoundary, PassesOnAStringThatNeverEndsOnceItOutgrowsTheLimit) {
    EscapeBoundary boundary;
    // The four opening bytes put this string past the limit by itself, so the single call already
    // passes all of it.
    const std::string opening = "\x1b]0;" + std::string(EscapeBoundary::holdLimit, 'x');
    EXPECT_EQ(boundary.complete(opening).size(), opening.size());
    // The string is still open, but its bytes now go straight through.
    EXPECT_EQ(boundary.complete("yyy").size(), 3u);
    // Of these three bytes the terminator and 'a' pass; the new escape is held.
    EXPECT_EQ(boundary
                  .complete("\x07"
                            "a\x1b")
                  .size(),
              2u)
        << "after the string ends, holding starts again";
}

TEST(EscapeBoundary, DropsApplicationStringsHoweverTheyAreSplit) {
    const std::vector<std::pair<std::string, std::string>> table{
        {"a\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\b", "ab"},
        {"a\x1b^private\x07"
         "b\x1bXstart\x1b\\c",
         "abc"},
        {"\x1b_x\x1b[1mz", "\x1b[1mz"},
        {"\x1b]0;kept\x07", "\x1b]0;kept\x07"},
    };
    for (const auto& [stream, expected] : table) {
        SCOPED_TRACE(stream);
        // The ends 0 and size() are included, so an empty run before or after the whole stream is
        // tried too.
        for (std::size_t split = 0; split <= stream.size(); ++split) {
            EscapeBoundary boundary;
            std::string out(boundary.complete(stream.substr(0, split)));
            out.append(boundary.complete(stream.substr(split)));
            EXPECT_EQ(out, expected) << "split at " << split;
        }
    }
}

TEST(EscapeBoundary, ResetForgetsHeldBytes) {
    EscapeBoundary boundary;
    // Only 'a' passes and four bytes are held; without the reset, the 'b' below would be taken for
    // title text.
    EXPECT_EQ(boundary.complete("a\x1b]0;").size(), 1u);
    boundary.reset();
    EXPECT_EQ(std::string(boundary.complete("b")), "b");
}

} // namespace vantle::EscapeBoundaryTests
