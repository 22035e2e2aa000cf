/*
 * Checks two searches on disk: ClaudeLocator for the claude executable and TranscriptLocator for a
 * session's transcript. ClaudeLocator first builds an ordered list of candidate paths from the
 * home folder and PATH, then locate hands them to a caller's predicate until one is accepted. The
 * platform is an argument, so both path styles are checked on any system.
 */
#include "Core/ClaudeLocator.h"
#include "Core/TranscriptLocator.h"

#include <fstream>
#include <gtest/gtest.h>

namespace vantle::ClaudeLocatorTests {

namespace {

using Paths = std::vector<std::string>;
using Platform = ClaudeLocator::Platform;

TEST(ClaudeLocator, WindowsCandidatesFromHomeAndPath) {
    const std::vector<std::pair<std::optional<std::string_view>, Paths>> cases{
        {std::nullopt, {"C:\\Users\\me\\.local\\bin\\claude.exe"}},
        {R"(" C:\Tools\ ";C:\Bin/;;C:\Tools;\;   ;C:\Bin)",
         {"C:\\Users\\me\\.local\\bin\\claude.exe", "C:\\Tools\\claude.exe", "C:\\Bin\\claude.exe"}},
        {R"(C:\Users\me\.local\bin)", {"C:\\Users\\me\\.local\\bin\\claude.exe"}},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(ClaudeLocator::candidates("C:\\Users\\me", path, Platform::windows), expected)
            << path.value_or("(absent)");
}

TEST(ClaudeLocator, UnixCandidatesFromFixedFoldersThenPath) {
    // /usr/local/bin precedes /usr/bin although PATH has them the other way round: it is already a
    // fixed folder, and its PATH entry is a duplicate.
    EXPECT_EQ(
        ClaudeLocator::candidates("/home/me", "/usr/bin::/usr/local/bin:/opt/a b", Platform::unix_),
        (Paths{"/home/me/.local/bin/claude", "/home/me/.claude/local/claude", "/opt/homebrew/bin/claude",
               "/usr/local/bin/claude", "/usr/bin/claude", "/opt/a b/claude"}));
}

TEST(ClaudeLocator, LocateTestsEachCandidateOnceUntilOneAnswers) {
    Paths asked;
    const auto found = ClaudeLocator::locate("/h", "/a:/b:/c", Platform::unix_, [&](const std::string& path) {
        asked.push_back(path);
        return path == "/b/claude";
    });
    EXPECT_EQ(found, "/b/claude");
    EXPECT_EQ(asked.back(), "/b/claude");
    // Four fixed candidates, then /a/claude and /b/claude; /c/claude is not asked for.
    EXPECT_EQ(asked.size(), 6u);
    EXPECT_EQ(ClaudeLocator::locate("/h", "/a", Platform::unix_, [](const std::string&) { return false; }),
              std::nullopt);
}

TEST(TranscriptLocator, FindsTheLowerCaseFileInAnyProjectFolder) {
    const auto root = std::filesystem::path(testing::TempDir()) / "transcript-locator";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "-home-me-a");
    std::filesystem::create_directories(root / "-home-me-b");
    // A plain file among the project folders must not stop the search.
    std::ofstream(root / "stray-file") << "x";
    // Parsed from upper case, while the file name below is in lower case.
    const UUID session = *UUID::parse("68856EB4-548B-4791-9AAD-D2329A1AA32D");
    std::ofstream(root / "-home-me-b" / "68856eb4-548b-4791-9aad-d2329a1aa32d.jsonl") << "{}\n";

    EXPECT_EQ(TranscriptLocator::find(session, root),
              root / "-home-me-b" / "68856eb4-548b-4791-9aad-d2329a1aa32d.jsonl");
    EXPECT_EQ(TranscriptLocator::find(UUID::random(), root), std::nullopt);
    // A root that is missing or is a file gives none instead of throwing.
    EXPECT_EQ(TranscriptLocator::find(session, root / "missing"), std::nullopt);
    EXPECT_EQ(TranscriptLocator::find(session, root / "stray-file"), std::nullopt);
    std::filesystem::remove_all(root);
}

} // namespace

} // namespace vantle::ClaudeLocatorTests
