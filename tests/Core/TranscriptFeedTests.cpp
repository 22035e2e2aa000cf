/*
 * Checks that a feed following a growing JSON Lines transcript ends up with the same chat as
 * reading the whole file at once. follow() picks the path and gives the starting chat, and each
 * poll() gives the updated chat or nullopt when nothing changed. The tests write in odd pieces,
 * from another thread, with broken lines, and with truncated, replaced or very large files. The
 * fixture runs each asynchronous call to its end before going on, so a test can write and poll in
 * a fixed order.
 */
#include "Core/TranscriptFeed.h"
#include "Core/TranscriptParser.h"
#include "Platform/Blocking.h"
#include "Platform/ThreadExecutor.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestsPath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vantle::TranscriptFeedTests {
namespace {

const std::string recording = test::testsPath("fixtures/transcripts/edit.jsonl");

// The text goes into the JSON unescaped. Callers must avoid quotes and backslashes, but can pass
// in a stray byte on purpose.
std::string line(const std::string& uuid, const std::string& text) {
    return R"({"type":"user","uuid":")" + uuid + R"(","message":{"content":")" + text + "\"}}\n";
}

// The chat of a whole transcript read at once.
ChatLog chatOf(const std::string& bytes) {
    std::vector<TranscriptEntry> entries;
    // find() returns npos when no line feed is left; both min() calls turn that into the end of
    // the text, so a last line without one is parsed too and the loop ends.
    for (std::string_view rest = bytes; !rest.empty();) {
        std::size_t end = std::min(rest.find('\n'), rest.size());
        for (TranscriptEntry& entry : TranscriptParser::parse(rest.substr(0, end))) {
            entries.push_back(std::move(entry));
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return ChatLog::empty().appending(std::move(entries));
}

class TranscriptFeedTest : public testing::Test {
protected:
    std::optional<ChatLog> follow(const std::filesystem::path& path) {
        return blocking(executor, feed.follow(path.string()));
    }
    std::optional<ChatLog> poll() { return blocking(executor, feed.poll()); }

    // The temporary stream closes at the end of the statement, so the bytes have reached the file
    // before the next poll. Opening by path also means that a file renamed into place is the one
    // that grows.
    void append(const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
    }

    test::TemporaryFolder folder;
    std::filesystem::path file = folder / "t.jsonl";
    // Declared before the feed, which is constructed with it, and therefore destroyed after it.
    ThreadExecutor executor;
    TranscriptFeed feed{executor};
};

TEST_F(TranscriptFeedTest, FollowsOnePathAtATime) {
    EXPECT_EQ(poll(), std::nullopt) << "nothing followed yet";
    test::writeFile(file, line("u1", "one"));
    // Following gives an empty chat even though the file has a line already; the content arrives
    // with the first poll.
    EXPECT_EQ(follow(file), ChatLog::empty());
    EXPECT_EQ(poll()->items().size(), 1u);
    EXPECT_EQ(poll(), std::nullopt) << "nothing new";
    EXPECT_EQ(follow(file), std::nullopt) << "the same path again";

    std::filesystem::path other = folder / "other.jsonl";
    test::writeFile(other, line("u2", "two"));
    // A new path drops the old chat: the first user text below is "two", not "one".
    EXPECT_EQ(follow(other), ChatLog::empty());
    EXPECT_EQ(poll()->firstUserText(), "two");
}

TEST_F(TranscriptFeedTest, OddSizedWritesGiveTheChatOfTheWholeFile) {
    const std::string bytes = test::readFile(recording);
    // The file does not exist yet; the first append creates it, and the feed has to pick it up
    // from there.
    follow(file);
    const std::size_t sizes[] = {1, 7, 4096, 13, 333, 8191, 2};
    std::size_t written = 0;
    ChatLog last;
    for (std::size_t step = 0; written < bytes.size(); ++step) {
        std::size_t size = std::min(sizes[step % std::size(sizes)], bytes.size() - written);
        std::string_view piece(bytes.data() + written, size);
        append(std::string(piece));
        written += size;
        std::optional<ChatLog> polled = poll();
        // A chat is due exactly when the piece completes a line. Bytes without a line feed are
        // held back, so the one-byte write at the start must give nullopt.
        EXPECT_EQ(polled.has_value(), piece.find('\n') != std::string_view::npos) << "at byte " << written;
        if (polled) {
            last = *polled;
        }
    }
    // The reference also parses an unterminated last line, which the feed would hold back, so the
    // recording has to end in a line feed for the two to agree.
    EXPECT_EQ(last, chatOf(bytes));
    EXPECT_EQ(last.items().size(), 5u);
    EXPECT_EQ(last.malformedLines(), 0);
}

TEST_F(TranscriptFeedTest, AWriterAppendsWhileTheFeedPolls) {
    const std::string bytes = test::readFile(recording);
    follow(file);
    std::atomic<bool> written = false;
    std::thread writer([&] {
        const std::size_t sizes[] = {97, 1, 4093, 13, 600, 2};
        std::size_t at = 0;
        for (std::size_t step = 0; at < bytes.size(); ++step) {
            const std::size_t size = sizes[step % std::size(sizes)];
            // substr() shortens the last piece to what is left; the offset may then pass the end,
            // which the loop condition allows for.
            append(bytes.substr(at, size));
            at += size;
        }
        written = true;
    });
    ChatLog last;
    for (bool done = false; !done;) {
        // The flag is read before polling. If it was set, every byte was in the file before this
        // poll began; read afterwards, it could be set by a last append that the poll had missed,
        // and the loop would stop too early.
        done = written;
        if (std::optional<ChatLog> polled = poll()) {
            last = *polled;
        }
    }
    // Nothing before this may leave the test early, since destroying a thread that has not been
    // joined ends the program.
    writer.join();
    EXPECT_EQ(last, chatOf(bytes));
}

// Recorded lines with faults of hand among them: a line cut short, bytes that are neither JSON
// nor UTF-8, a prompt holding a stray byte, and lines of megabytes.
TEST_F(TranscriptFeedTest, HandMadeFaultsAmongRecordedLines) {
    const std::string recorded = test::readFile(recording);
    const std::string hugePrompt(2 * 1024 * 1024, 'p');
    const std::string faults = std::string(R"({"type":"user","uuid":"cut)") + "\n" + "\xff\xfe{\n" +
                               line("stray", "caf\xe9 ok") + R"({"type":"attachment","content":")" +
                               std::string(3 * 1024 * 1024, 'a') + "\"}\n" + line("huge", hugePrompt);
    test::writeFile(file, recorded + faults);
    follow(file);
    const ChatLog log = *poll();
    const ChatLog expected = chatOf(recorded);
    // The cut line and the bytes that are not JSON are counted. The attachment is neither
    // malformed nor shown, so the five added lines bring two new items.
    EXPECT_EQ(log.malformedLines(), 2);
    ASSERT_EQ(log.items().size(), expected.items().size() + 2);
    EXPECT_TRUE(std::equal(expected.items().begin(), expected.items().end(), log.items().begin()));
    // The stray byte becomes U+FFFD and the rest of the prompt survives, instead of the line being
    // lost.
    EXPECT_EQ(log.items()[expected.items().size()], (ChatItem{ChatItem::User{"stray", "caf\ufffd ok"}}));
    EXPECT_EQ(log.items().back(), (ChatItem{ChatItem::User{"huge", hugePrompt}}));
}

TEST_F(TranscriptFeedTest, ATruncatedFileStartsTheChatOver) {
    test::writeFile(file, line("u1", "one") + line("u2", "two"));
    follow(file);
    EXPECT_EQ(poll()->items().size(), 2u);

    // One line is shorter than the two already read, so the file has shrunk below the feed's
    // position.
    test::writeFile(file, line("u3", "new"));
    std::optional<ChatLog> after = poll();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->firstUserText(), "new");
    EXPECT_EQ(after->items().size(), 1u) << "the old items are gone";
    append(line("u4", "grows on"));
    EXPECT_EQ(poll()->items().size(), 2u);

    std::filesystem::resize_file(file, 0);
    // An emptied file must be reported as an empty chat; nullopt would leave the old items on
    // screen.
    EXPECT_EQ(poll(), ChatLog::empty()) << "emptied: the chat is empty too";
}

TEST_F(TranscriptFeedTest, AShorterReplacementIsFollowedAfresh) {
    test::writeFile(file, line("u1", "one") + line("u2", "two") + "{\"broken\n");
    follow(file);
    EXPECT_EQ(poll()->malformedLines(), 1);

    std::filesystem::path replacement = folder / "replacement";
    // The second line is left unfinished, so the replacement ends in the middle of a JSON string.
    test::writeFile(replacement, line("r1", "replaced") + "{\"type\":\"summary\",\"half\":\"");
    std::filesystem::rename(replacement, file);
    std::optional<ChatLog> after = poll();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->firstUserText(), "replaced");
    // The count of 1 from the old file is gone, and the unfinished line is not counted while it
    // may still grow.
    EXPECT_EQ(after->malformedLines(), 0);
    append("line\"}\n");
    EXPECT_EQ(poll()->malformedLines(), 0) << "the half line was completed, not dropped";
}

TEST_F(TranscriptFeedTest, ALargeTranscriptIsFollowedFromItsLastWindow) {
    std::string bytes;
    int lines = 0;
    // The loop stops at the first line that takes the file past the window, so the skipped part is
    // at least one byte and no longer than that line.
    while (bytes.size() <= TranscriptTail::defaultInitialBytes) {
        bytes += line("u" + std::to_string(lines++), std::string(1000, 'x'));
    }
    test::writeFile(file, bytes);
    std::optional<ChatLog> followed = follow(file);
    const std::uint64_t skipped = bytes.size() - TranscriptTail::defaultInitialBytes;
    // The skipped size is known as soon as the file is followed, before any line is parsed, and
    // polling must not change it.
    EXPECT_EQ(followed->skippedBytes(), skipped);
    ChatLog log = *poll();
    EXPECT_EQ(log.skippedBytes(), skipped);
    EXPECT_EQ(log.malformedLines(), 0) << "the cut line at the window start is dropped, not parsed";
    EXPECT_EQ(log.items().back().id(), "u" + std::to_string(lines - 1));
    // The window starts after the file's first byte, so at least the first line is missing from
    // the chat.
    EXPECT_LT(log.items().size(), static_cast<std::size_t>(lines));
}

} // namespace
} // namespace vantle::TranscriptFeedTests
