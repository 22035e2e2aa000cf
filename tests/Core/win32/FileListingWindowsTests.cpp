#include "Core/FileListing.h"
#include "Platform/FileStatus.h"
#include "Platform/UTF8Path.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace vantle::FileListingWindowsTests {
namespace {

namespace fs = std::filesystem;
using test::TemporaryFolder;
using test::writeFile;

// What Explorer's "hidden" check box does to an entry.
void hide(const fs::path& entry) {
    ASSERT_TRUE(SetFileAttributesW(entry.c_str(), GetFileAttributesW(entry.c_str()) | FILE_ATTRIBUTE_HIDDEN));
}

// An entry no one can open by its path, as no one may open Windows' page file: made through the verbatim
// form with a name that ends in a dot, which every plain path drops. Removed the same way.
class UnopenableEntry {
public:
    UnopenableEntry(const fs::path& folder, const std::wstring& name, DWORD attributes)
        : verbatim(L"\\\\?\\" + fs::path(folder).make_preferred().wstring() + L"\\" + name + L".") {
        EXPECT_TRUE(CreateDirectoryW(verbatim.c_str(), nullptr));
        EXPECT_TRUE(SetFileAttributesW(verbatim.c_str(), attributes));
    }
    ~UnopenableEntry() { RemoveDirectoryW(verbatim.c_str()); }
    UnopenableEntry(const UnopenableEntry&) = delete;
    UnopenableEntry& operator=(const UnopenableEntry&) = delete;

private:
    std::wstring verbatim;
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

// The folder's listing tells each entry's attributes, so entries no one can open are known for what they
// are: hidden system folders left out, folders browsed into.
TEST(FileListingWindows, EntriesNoOneCanOpenAreKnownByTheFoldersListing) {
    TemporaryFolder folder;
    const UnopenableEntry entries[] = {
        {folder.path(), L"System Volume Information", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {folder.path(), L"$Recycle.Bin", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {folder.path(), L"잠긴 폴더", FILE_ATTRIBUTE_NORMAL},
    };
    // What a look at the entry by opening it meets.
    ASSERT_FALSE(FileStatus::ofEntry(folder / "잠긴 폴더."));

    const auto listed = FileListing::read(utf8Text(folder.path()));
    ASSERT_TRUE(listed) << listed.error().systemWords();
    EXPECT_EQ(*listed, (std::vector<FileEntry>{{utf8GenericText(folder / "잠긴 폴더."), true}}));
}

} // namespace
} // namespace vantle::FileListingWindowsTests
