/*
 * Checks reading a growing file as complete lines, first the splitting of byte chunks and then the
 * tail that follows a file on disk. A tail is a value: open picks a starting offset, read returns
 * lines together with the next tail, and the caller must keep that tail for the following read.
 * The file tests write bytes, read and compare offset, carry and skipped bytes, which are all
 * counted in bytes from the start of the file.
 */
#include "Core/LineChunker.h"
#include "Core/TranscriptTail.h"
#include "Support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantle::TranscriptTailTests {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Lines = std::vector<std::string>;

// The carry goes in front of the new bytes, and what follows the last line feed is handed back.
// Empty lines are dropped, and a carriage return stays part of its line.
TEST(LineChunker, CutsCompleteLinesAndCarriesTheRest) {
    struct Case {
        std::string bytes;
        std::string carry;
        Lines lines;
        std::string carried;
    };
    // The carry stays raw bytes, because a character can be cut between two chunks: e2 82 followed
    // by ac gives "€". Only finished lines are repaired. There e2 82, ff and fe give one
    // replacement character each, while the surrogate ed a0 80 gives three, one per byte.
    const Case cases[] = {
        {"a\nb", "", {"a"}, "b"},
        {"c\n", "b", {"bc"}, ""},
        {"\n", "b", {"b"}, ""},
        {"a\n\n\nb\n", "", {"a", "b"}, ""},
        {"x", "a", {}, "ax"},
        {"", "", {}, ""},
        {"a\r\nb\r\n", "", {"a\r", "b\r"}, ""},
        {"\xff\xfe ok\n\xc3", "\xe2\x82", {"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd ok"}, "\xc3"},
        {"\xac\n", "\xe2\x82", {"€"}, ""},
        {"\xed\xa0\x80 \xc0\x80 \xf4\x90\x80\x80\n",
         "",
         {"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd "
          "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
         ""},
    };
    for (const Case& c : cases) {
        LineChunker::Result result = LineChunker::split(c.bytes, c.carry);
        EXPECT_EQ(result.lines, c.lines) << c.bytes;
        EXPECT_EQ(result.carry, c.carried) << c.bytes;
    }
}

// The file does not exist until a test writes it, which the tests for missing files rely on.
class TranscriptTailTest : public testing::Test {
protected:
    test::TemporaryFolder folder;
    std::string file = (folder / "t.jsonl").string();
    TranscriptTail tail;

    // The stream is a temporary, so it is flushed and closed by the end of the statement, before
    // any read follows.
    void append(const std::string& bytes) { std::ofstream(file, std::ios::binary | std::ios::app) << bytes; }
    // Reads once and keeps the tail, as a feed does.
    Lines read() {
        TranscriptTail::Read result = tail.read();
        tail = result.tail;
        return result.lines;
    }
};

// The window is the last 8 MiB: 10485760 - 8388608 = 2097152 bytes are skipped. A file exactly as
// large as the window starts at 0 and has no partial line to drop.
TEST_F(TranscriptTailTest, OpensOverTheLastWindow) {
    test::writeFile(file, std::string(10 * 1024 * 1024, 'x'));
    tail = TranscriptTail::open(file);
    EXPECT_EQ(tail.offset, 2097152u);
    EXPECT_EQ(tail.skippedBytes, 2097152u);
    EXPECT_TRUE(tail.dropsPartialLine);

    test::writeFile(file, std::string(TranscriptTail::defaultInitialBytes, 'x'));
    EXPECT_EQ(TranscriptTail::open(file), (TranscriptTail{file, 0, "", 0, false}));
    EXPECT_EQ(TranscriptTail::open((folder / "missing").string()).offset, 0u);
}

// The file has 11 + 7 + 6 = 24 bytes, so a window of 10 starts at 14, inside "second". The rest of
// that line, "ond", is discarded.
TEST_F(TranscriptTailTest, DropsThePartialLineAtTheWindowStart) {
    test::writeFile(file, "first line\nsecond\nthird\n");
    tail = TranscriptTail::open(file, 10);
    EXPECT_EQ(tail.offset, 14u);
    EXPECT_THAT(read(), ElementsAre("third"));
    EXPECT_FALSE(tail.dropsPartialLine);
    EXPECT_EQ(tail.offset, 24u);
    EXPECT_EQ(tail.skippedBytes, 14u);
}

// 19 - 13 = 6 is the first byte after a line feed, so "second" is whole and must not be lost.
TEST_F(TranscriptTailTest, KeepsALineThatBeginsExactlyAtTheWindowStart) {
    test::writeFile(file, "first\nsecond\nthird\n");
    tail = TranscriptTail::open(file, 13);
    EXPECT_EQ(tail.offset, 6u);
    EXPECT_THAT(read(), ElementsAre("second", "third"));
}

// 17 - 8 = 9 lies inside the second line. Its bytes are consumed without being carried, and the
// flag stays set so that " more" is dropped too.
TEST_F(TranscriptTailTest, AWindowWithoutLineFeedGivesNothingYetAndAdvances) {
    test::writeFile(file, "first\nsecond half");
    tail = TranscriptTail::open(file, 8);
    EXPECT_THAT(read(), IsEmpty());
    EXPECT_TRUE(tail.dropsPartialLine);
    EXPECT_EQ(tail.offset, 17u);
    append(" more\nnext\n");
    EXPECT_THAT(read(), ElementsAre("next"));
}

// The offset counts carried bytes as read: 3 after the first read, 5 after the second. The "b"
// therefore comes from the carry and is not read again.
TEST_F(TranscriptTailTest, HoldsAHalfLineUntilItsLineFeed) {
    tail = TranscriptTail::open(file);
    append("a\nb");
    EXPECT_THAT(read(), ElementsAre("a"));
    EXPECT_EQ(tail.carry, "b");
    EXPECT_THAT(read(), IsEmpty()) << "nothing new";
    append("c\n");
    EXPECT_THAT(read(), ElementsAre("bc"));
    EXPECT_EQ(tail.offset, 5u);
}

// The window of 4 applies when opening, and a missing file opens at 0, so all 14 bytes count as
// new.
TEST_F(TranscriptTailTest, AFileCreatedAfterOpeningIsReadWhole) {
    tail = TranscriptTail::open(file, 4);
    EXPECT_THAT(read(), IsEmpty());
    test::writeFile(file, "one\ntwo\nthree\n");
    EXPECT_THAT(read(), ElementsAre("one", "two", "three"));
}

// The first file has 25 bytes, giving 25 - 6 = 19. The second has 13, less than the offset already
// reached, so the same window is applied again: 13 - 6 = 7, inside "line", which leaves "new".
TEST_F(TranscriptTailTest, AFileThatShrankIsOpenedAfreshWithItsWindow) {
    test::writeFile(file, "a long first line\nsecond\n");
    tail = TranscriptTail::open(file, 6);
    EXPECT_THAT(read(), IsEmpty());
    EXPECT_EQ(tail.skippedBytes, 19u);

    test::writeFile(file, "old line\nnew\n");
    TranscriptTail::Read shrunk = tail.read();
    EXPECT_TRUE(shrunk.restarted);
    EXPECT_THAT(shrunk.lines, ElementsAre("new"));
    EXPECT_EQ(shrunk.tail.skippedBytes, 7u);
    EXPECT_EQ(shrunk.tail.offset, 13u);
}

TEST_F(TranscriptTailTest, AFileThatCannotBeReadLeavesTheTailAlone) {
    test::writeFile(file, "a\n");
    tail = TranscriptTail::open(file);
    std::filesystem::remove(file);
    TranscriptTail::Read result = tail.read();
    EXPECT_EQ(result.tail, tail);
    EXPECT_THAT(result.lines, IsEmpty());

    // A pipe by the transcript's name is not read: opening it would wait for a writer.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    result = tail.read();
    EXPECT_EQ(result.tail, tail);
    EXPECT_THAT(result.lines, IsEmpty());
}

} // namespace
} // namespace vantle::TranscriptTailTests
