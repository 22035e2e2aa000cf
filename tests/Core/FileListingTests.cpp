/*
 * Checks how FileListing turns a folder on disk into the entries a file browser shows. read lists
 * a real folder and gives either the entries or an error naming the failed call; listed does the
 * filtering and ordering on entries given in memory, and sorted does the ordering alone. The
 * results hold folders first, then names in a natural order, each with a full path joined by "/".
 * Most tests build a TemporaryFolder, and one also switches ICU's process-wide default locale for
 * its duration.
 */
#include "Core/FileListing.h"
#include "Platform/UTF8Path.h"
#include "Support/PerSystem.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace vantle::FileListingTests {
namespace {

namespace fs = std::filesystem;
using test::PerSystem;
using test::TemporaryFolder;
using test::writeFile;

// Sets ICU's default locale, as LANG does at start, for one test.
class DefaultLocale {
public:
    // The previous member is initialised before this body runs, so it holds the old locale by the
    // time the new one is set.
    explicit DefaultLocale(const char* name) { set(icu::Locale(name)); }
    // ICU's default is shared by the whole process, so leaving it changed would leak into later
    // tests.
    ~DefaultLocale() { set(previous); }

private:
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }
    icu::Locale previous = icu::Locale::getDefault();
};

std::vector<std::string> names(const std::vector<FileEntry>& entries) {
    std::vector<std::string> result;
    for (const FileEntry& entry : entries)
        result.emplace_back(entry.name());
    return result;
}

TEST(FileListing, FoldersFirstThenNamesAsAFileBrowserOrdersThemInEveryLocale) {
    TemporaryFolder folder;
    fs::create_directory(folder / ".git");
    fs::create_directory(folder / "node_modules");
    for (const char* name : {"a.txt", "B.txt", "10.txt", "9.txt"})
        writeFile(folder / name, "x");
    // "en_US_POSIX" is what ICU makes of LANG=C and LANG=C.UTF-8.
    for (const char* locale : {"en_US_POSIX", "en_US", "ko_KR", ""}) {
        SCOPED_TRACE(locale);
        DefaultLocale scoped(locale);
        const auto entries = FileListing::read(utf8Text(folder.path()));
        ASSERT_TRUE(entries);
        // Plain byte order would give 10.txt, 9.txt, B.txt, a.txt. Here digits compare as numbers,
        // so 9 precedes 10, and case does not separate a from B. The .git folder is left out.
        EXPECT_EQ(names(*entries),
                  (std::vector<std::string>{"node_modules", "9.txt", "10.txt", "a.txt", "B.txt"}));
        EXPECT_EQ(entries->front(), (FileEntry{utf8GenericText(folder / "node_modules"), true}));
    }
}

TEST(FileListing, LinksAreNotBrowsed) {
    TemporaryFolder folder;
    fs::create_directory(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "link");
    // The final "/" must not be doubled in the paths of the entries.
    const auto entries = FileListing::read(folder.path().string() + "/");
    ASSERT_TRUE(entries);
    // The link points at a folder but is marked as none, so it comes after "real" although its
    // name sorts first.
    EXPECT_EQ(*entries, (std::vector<FileEntry>{{(folder / "real").string(), true},
                                                {(folder / "link").string(), false}}));
}

// Names that are never listed, on every system; a dot name is no hidden flag and is listed (Windows'
// hidden attribute is left out in FileListingWindowsTests).
TEST(FileListing, HiddenNamesAreLeftOutAndDotNamesListed) {
    TemporaryFolder folder;
    fs::create_directory(folder / "real");
    fs::create_directory(folder / "CVS");
    for (const char* name : {"Thumbs.db", ".DS_Store", ".env"})
        writeFile(folder / name, "x");
    const auto entries = FileListing::read(utf8Text(folder.path()));
    ASSERT_TRUE(entries);
    // CVS, Thumbs.db and .DS_Store go by name alone; .env shows that a leading dot is not enough.
    EXPECT_EQ(*entries, (std::vector<FileEntry>{{utf8GenericText(folder / "real"), true},
                                                {utf8GenericText(folder / ".env"), false}}));
}

// What the folder's listing says of each entry decides how it is listed.
TEST(FileListing, HiddenEntriesAreSkippedAndUndescribedOnesListedAsPlain) {
    using Kind = FileStatus::Kind;
    // Two entries go for their hidden flag, and .git goes for its name although its flag is false.
    // The input is out of order, so the expected list also shows the sorting.
    const std::vector<Folder::Entry> entries{
        {"secret", Kind::folder, true}, {"unknown", Kind::other, false}, {"link", Kind::link, false},
        {"shown", Kind::folder, false}, {"file", Kind::regular, false},  {"hidden.txt", Kind::regular, true},
        {".git", Kind::folder, false},
    };
    EXPECT_EQ(FileListing::listed("/w", entries),
              (std::vector<FileEntry>{
                  {"/w/shown", true}, {"/w/file", false}, {"/w/link", false}, {"/w/unknown", false}}));
}

TEST(FileListing, EmptyMissingAndFileFolders) {
    TemporaryFolder folder;
    fs::create_directory(folder / "empty");
    writeFile(folder / "file", "x");
    // An empty folder is a success with no entries, distinct from the errors below.
    EXPECT_EQ(FileListing::read((folder / "empty").string()), std::vector<FileEntry>{});
    // The failure names the call and the folder, beside the system's error.
    const std::string missing = (folder / "missing").string();
    const std::string file = (folder / "file").string();
    // Folders are opened by a different system call on Windows, and the error's text carries that
    // call's name.
    const PerSystem<std::string> call{"opendir(", "FindFirstFileExW("};
    const auto missingFolder = FileListing::read(missing);
    EXPECT_EQ(missingFolder.error().operation, call.here() + missing + ")");
    EXPECT_EQ(missingFolder.error(), std::errc::no_such_file_or_directory);
    const auto notFolder = FileListing::read(file);
    EXPECT_EQ(notFolder.error().operation, call.here() + file + ")");
    // A path that exists but is a file must be told apart from a missing one.
    EXPECT_EQ(notFolder.error(), std::errc::not_a_directory);
}

// Korean names are listed as they were written, with "/" between the folder and each name on every
// system, so that a device can browse into what it was shown.
TEST(FileListing, KoreanNamesAreListedUnderTheirOwnPaths) {
    TemporaryFolder folder;
    const fs::path korean = folder / "작업 폴더";
    fs::create_directory(korean);
    fs::create_directory(korean / pathFromUTF8("하위"));
    writeFile(korean / pathFromUTF8("보고서 1.txt"), "x");

    // The listed path is fed back into read, as when browsing into an entry shown earlier.
    const std::string listed = utf8GenericText(korean);
    const auto entries = FileListing::read(listed);
    ASSERT_TRUE(entries) << entries.error().systemWords();
    EXPECT_EQ(*entries,
              (std::vector<FileEntry>{{listed + "/하위", true}, {listed + "/보고서 1.txt", false}}));
    EXPECT_EQ(names(*entries), (std::vector<std::string>{"하위", "보고서 1.txt"}));
}

TEST(FileListing, SortIsStableForEqualNames) {
    const std::vector<FileEntry> entries{{"/x/b", false}, {"/y/a", false}, {"/z/b", false}, {"/w/c", true}};
    // Names are compared, not paths, so /y/a precedes /x/b. The two entries named b compare equal
    // and keep their input order, /x before /z.
    EXPECT_EQ(FileListing::sorted(entries),
              (std::vector<FileEntry>{{"/w/c", true}, {"/y/a", false}, {"/x/b", false}, {"/z/b", false}}));
}

TEST(FileEntry, NameIsTheLastComponent) {
    EXPECT_EQ((FileEntry{"/home/dev/a b.txt", false}).name(), "a b.txt");
    // A final "/" is not an empty last component; the root has no component at all and is its own
    // name.
    EXPECT_EQ((FileEntry{"/home/dev/", true}).name(), "dev");
    EXPECT_EQ((FileEntry{"/", true}).name(), "/");
    EXPECT_EQ((FileEntry{"/x", false}).id(), "/x");
}

} // namespace
} // namespace vantle::FileListingTests
