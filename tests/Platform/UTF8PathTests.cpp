#include "Platform/UTF8Path.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantle {

// Windows reads a narrow path in its ANSI code page, one unit per byte: a Korean name would be
// written, listed and read under another name.
TEST(UTF8Path, KoreanNamesKeepTheirTextThroughTheFileSystem) {
    test::TemporaryFolder root;
    const std::string folderName = "작업 폴더";
    const std::string fileName = "보고서 1.txt";
    const std::filesystem::path folder = root.path() / pathFromUTF8(folderName);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::filesystem::path file = folder / pathFromUTF8(fileName);
    std::ofstream(file, std::ios::binary) << "안녕하세요";

    std::vector<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(pathFromUTF8(utf8Text(folder))))
        listed.push_back(utf8Text(entry.path().filename()));
    EXPECT_EQ(listed, std::vector<std::string>{fileName});
    EXPECT_EQ(test::readFile(pathFromUTF8(utf8Text(file))), "안녕하세요");
    EXPECT_EQ(utf8Text(file.filename()), fileName);
    EXPECT_EQ(utf8GenericText(file), utf8GenericText(root.path()) + "/" + folderName + "/" + fileName);
}

TEST(UTF8Path, TextComesBackAsItWasGiven) {
    for (const std::string text :
         {"", "plain/ascii.txt", "/home/사용자/메모.txt", "C:/Users/사용자", "e\xCC\x81t\xC3\xA9"})
        EXPECT_EQ(utf8Text(pathFromUTF8(text)), text);
}

} // namespace vantle
