#include "Core/FileListing.h"
#include "Platform/UTF8Path.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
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

} // namespace
} // namespace vantle::FileListingWindowsTests
