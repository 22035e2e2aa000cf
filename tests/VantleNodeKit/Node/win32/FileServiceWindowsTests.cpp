/*
 * Checks on Windows how FileService turns a device's path into one inside its roots or refuses it,
 * how it tidies its list of roots, and that Korean names survive writing, listing and opening. The
 * tests work on real folders in a temporary directory. Paths go in with either separator and in
 * differing case, and are expected back with forward slashes.
 */
#include "Platform/PathForm.h"
#include "Platform/UTF8Path.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/FileService.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <variant>

namespace vantle::FileServiceWindowsTests {

namespace {

namespace fs = std::filesystem;
using Refusal = FileService::Failure;

// A root folder with a sub-folder, beside a sibling whose name extends the root's; paths in the
// form devices send ("C:/Users/name/...").
class FileServiceWindowsTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / "root" / "docs");
        fs::create_directories(folder / "rootx");
    }

    std::string path(const std::string& relative) const { return utf8GenericText(folder / relative); }

    test::TemporaryFolder folder;
    // Built from path(), which reads folder, so it must be declared after it. It is also
    // constructed before SetUp runs, when the root does not exist on disk yet.
    const FileService files{{path("root")}};
};

} // namespace

TEST_F(FileServiceWindowsTest, PathsTakeTheDriveFormAndAreComparedRegardlessOfCase) {
    const std::string root = path("root");
    // What a device may write for the root's docs folder: another case, another separator.
    std::string shouted = root + "/DOCS";
    // Turns "C:/Users/x/root/DOCS" into "c:\Users\x\root\DOCS". The cast to unsigned char is
    // needed because tolower is undefined for negative values.
    std::ranges::replace(shouted, '/', '\\');
    shouted[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(shouted[0])));

    struct Case {
        std::string path;
        std::variant<std::string, Refusal> expected;
    };
    // Dots are collapsed before the roots are compared: root/docs/../../rootx climbs to the root's
    // parent and ends in the sibling, which a plain prefix test would let in. A file that does not
    // exist yet still resolves. "Q:\" is absolute but under no root, while "q:" lacks the
    // separator and "/docs" the drive, so both count as not absolute, as does a network share.
    const Case cases[] = {
        {root, root},
        {root + "/docs", root + "/docs"},
        {shouted, root + "/DOCS"},
        {root + "/docs/../docs/./", root + "/docs"},
        {root + "/새 파일.txt", root + "/새 파일.txt"},
        {root + "/docs/../../rootx", Refusal::outsideRoots},
        {path("rootx"), Refusal::outsideRoots},
        {"Q:\\", Refusal::outsideRoots},
        {"q:", Refusal::notAbsolute},
        {"docs", Refusal::notAbsolute},
        {"/docs", Refusal::notAbsolute},
        {"\\\\server\\share\\docs", Refusal::notAbsolute},
    };
    for (const Case& c : cases) {
        const auto resolved = files.resolve(c.path);
        if (const auto* expected = std::get_if<std::string>(&c.expected)) {
            // Ends the whole test on failure, since the lines below read the resolved path.
            ASSERT_TRUE(resolved) << c.path << ": " << resolved.error().message();
            EXPECT_EQ(PathForm::comparable(*resolved), PathForm::comparable(*expected)) << c.path;
            // Checked on the result itself, because the comparison above goes through
            // PathForm::comparable.
            EXPECT_EQ(resolved->find('\\'), std::string::npos) << *resolved;
        } else {
            ASSERT_FALSE(resolved) << c.path << " gave " << *resolved;
            EXPECT_EQ(resolved.error(), FileService::Error(std::get<Refusal>(c.expected))) << c.path;
        }
    }
}

TEST_F(FileServiceWindowsTest, RootsAreDrivesAndFoldersListedOnceWhateverTheirCase) {
    std::string upper = path("root");
    std::ranges::transform(upper, upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Five entries become two, in order of first appearance: "c:\" is listed as "C:/", the root
    // keeps its first spelling, and "C:/", the upper-case root and "c:" add nothing.
    EXPECT_EQ(FileService({"c:\\", path("root"), "C:/", upper, "c:"}).roots(),
              (std::vector<std::string>{"C:/", path("root")}));

    // The home folder, then every fixed drive; wine's C: is one.
    const std::vector<std::string> defaults = FileService::defaultRoots();
    ASSERT_FALSE(defaults.empty());
    // The defaults carry the native backslash; roots() is what gives the forward slash.
    EXPECT_NE(std::ranges::find(defaults, "C:\\"), defaults.end());
    EXPECT_NE(std::ranges::find(FileService(defaults).roots(), "C:/"), FileService(defaults).roots().end());
    // A whole drive as root covers the folders below it; this needs the temporary folder to be on
    // C:.
    EXPECT_TRUE(FileService({"C:\\"}).resolve(path("root/docs")));
}

TEST_F(FileServiceWindowsTest, KoreanFilesAreWrittenListedAndOpenedUnderTheirNames) {
    const std::string korean = path("root/작업");
    ASSERT_TRUE(files.makeDirectory(korean));
    const std::string file = korean + "/보고서 1.txt";
    ASSERT_TRUE(files.write(file, "안녕하세요"));

    const auto listed = files.list(korean);
    ASSERT_TRUE(listed) << listed.error().message();
    // Must hold before front() is called, which is undefined on an empty list.
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "보고서 1.txt");
    EXPECT_EQ(PathForm::comparable(listed->front().path), PathForm::comparable(file));
    // Sizes count UTF-8 bytes, not characters: five syllables of three bytes each make 15.
    EXPECT_EQ(listed->front().size, std::string("안녕하세요").size());

    const auto opened = files.open(file);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->size, std::string("안녕하세요").size());
    EXPECT_EQ(opened->contentType, "text/plain; charset=utf-8");
    // Reads the file back without the service, so a name garbled the same way in both write and
    // open would still be caught.
    EXPECT_EQ(test::readFile(folder / "root/작업/보고서 1.txt"), "안녕하세요");
}

} // namespace vantle::FileServiceWindowsTests
