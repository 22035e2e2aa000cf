#include "Core/FileListing.h"
#include "Platform/FileStatus.h"
#include "Platform/UTF8Path.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <windows.h>

namespace vantle {
namespace {

namespace fs = std::filesystem;
using test::TemporaryFolder;
using test::writeFile;

// What Explorer's "hidden" check box does to an entry; Windows' own files (the page file, "System Volume
// Information") carry the system attribute beside it.
void setAttributes(const fs::path& entry, DWORD attributes) {
    ASSERT_TRUE(SetFileAttributesW(entry.c_str(), GetFileAttributesW(entry.c_str()) | attributes));
}

void hide(const fs::path& entry) {
    setAttributes(entry, FILE_ATTRIBUTE_HIDDEN);
}

// Held open without sharing, as Windows holds its page file: no one else may open the entry, not even to
// read its attributes, until the test ends.
class HeldEntry {
public:
    explicit HeldEntry(const fs::path& entry)
        : handle(CreateFileW(entry.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~HeldEntry() { CloseHandle(handle); }
    HeldEntry(const HeldEntry&) = delete;
    HeldEntry& operator=(const HeldEntry&) = delete;

    bool held() const { return handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle;
};

// Windows' hidden attribute leaves a file or a folder out, whatever its name; a dot name alone does not.
TEST(FileListingWindows, EntriesWithTheHiddenAttributeAreLeftOut) {
    TemporaryFolder folder;
    fs::create_directory(folder / "보관함");
    fs::create_directory(folder / "작업");
    writeFile(folder / "숨김.txt", "x");
    writeFile(folder / ".env", "x");
    hide(folder / "보관함");
    hide(folder / "숨김.txt");
    const auto entries = FileListing::read(utf8Text(folder.path()));
    ASSERT_TRUE(entries) << entries.error().systemWords();
    EXPECT_EQ(*entries, (std::vector<FileEntry>{{utf8GenericText(folder / "작업"), true},
                                                {utf8GenericText(folder / ".env"), false}}));
}

// The folder's listing tells each entry's attributes, so entries no one may open are known for what they
// are: hidden system files left out, folders browsed into.
TEST(FileListingWindows, EntriesNoOneMayOpenAreKnownByTheFoldersListing) {
    TemporaryFolder folder;
    writeFile(folder / "pagefile.sys", "x");
    fs::create_directory(folder / "System Volume Information");
    fs::create_directory(folder / "잠긴 폴더");
    writeFile(folder / "잠긴 파일.txt", "x");
    setAttributes(folder / "pagefile.sys", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    setAttributes(folder / "System Volume Information", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    const HeldEntry held[] = {HeldEntry(folder / "pagefile.sys"),
                              HeldEntry(folder / "System Volume Information"),
                              HeldEntry(folder / "잠긴 폴더"), HeldEntry(folder / "잠긴 파일.txt")};
    for (const HeldEntry& entry : held)
        ASSERT_TRUE(entry.held());
    // What a look at one entry by opening it meets.
    ASSERT_FALSE(FileStatus::ofEntry(folder / "잠긴 폴더"));

    const auto entries = FileListing::read(utf8Text(folder.path()));
    ASSERT_TRUE(entries) << entries.error().systemWords();
    EXPECT_EQ(*entries, (std::vector<FileEntry>{{utf8GenericText(folder / "잠긴 폴더"), true},
                                                {utf8GenericText(folder / "잠긴 파일.txt"), false}}));
}

} // namespace
} // namespace vantle
