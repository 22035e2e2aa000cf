#include "Platform/AtomicFile.h"
#include "Platform/FileRemoval.h"
#include "Platform/FileStatus.h"
#include "Platform/Folder.h"
#include "Platform/LogFile.h"
#include "Platform/Permissions.h"
#include "Platform/ReadableFile.h"
#include "Platform/RegularFile.h"
#include "Platform/TemporaryFileName.h"
#include "Platform/UTF8Path.h"
#include "Platform/win32/WidePath.h"
#include "Support/TemporaryFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>
#include <windows.h>

namespace vantle::WidePathTests {

namespace {

// The names Windows lists in `folder`, as UTF-8.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(widePathOf(folder)))
        names.push_back(utf8PathOf(entry.path().filename()));
    std::ranges::sort(names);
    return names;
}

} // namespace

// The program makes paths from UTF-8 text; Windows must see the same names, also where one the system
// gave (wide) is joined with one the program wrote, and messages must name them as they were written.
TEST(WidePath, PathsFromUTF8ReachWindowsAsTheNamesTheyWrite) {
    struct Case {
        std::filesystem::path path;
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {pathFromUTF8("C:\\plain\\file.txt"), L"C:\\plain\\file.txt", "C:\\plain\\file.txt"},
        {pathFromUTF8("C:\\사용자\\메모.txt"), L"C:\\\uC0AC\uC6A9\uC790\\\uBA54\uBAA8.txt", "C:\\사용자\\메모.txt"},
        {std::filesystem::path(L"C:\\\uD55C") / pathFromUTF8("글"), L"C:\\\uD55C\\\uAE00", "C:\\한\\글"},
        {std::filesystem::path(L"C:\\caf\u00E9"), L"C:\\caf\u00E9", "C:\\caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(widePathOf(c.path), c.wide) << c.utf8;
        EXPECT_EQ(utf8PathOf(c.path), c.utf8);
    }
}

TEST(WidePath, KoreanNamesAreWrittenListedReadRenamedAndRemoved) {
    test::TemporaryFolder root;
    const auto folder = root / "작업 폴더" / pathFromUTF8("하위");
    ASSERT_TRUE(Folder::create(folder));
    const auto file = folder / pathFromUTF8("메모.txt");
    ASSERT_TRUE(AtomicFile::replace(file, "안녕하세요"));
    ASSERT_TRUE(AtomicFile::replace(folder / pathFromUTF8("second"), "x"));
    EXPECT_EQ(namesIn(root.path()), std::vector<std::string>{"작업 폴더"});
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"second", "메모.txt"}));

    {
        // Closed before the file is removed: an open file stays listed until its last handle goes.
        auto opened = RegularFile::open(file);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->read(), "안녕하세요");
        const auto real = opened->realPath();
        ASSERT_TRUE(real);
        EXPECT_TRUE(utf8PathOf(*real).ends_with("\\작업 폴더\\하위\\메모.txt")) << utf8PathOf(*real);
    }
    const auto status = FileStatus::of(file);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, FileStatus::Kind::regular);
    EXPECT_EQ(status->size, std::string("안녕하세요").size());
    EXPECT_TRUE(status->ownedByThisUser);

    // A log rolled over is renamed to its backup beside it, also while another process appends to it
    // (the launcher's log, which the node started at login writes to): that one goes on in the backup.
    const auto logPath = folder / pathFromUTF8("기록.log");
    auto log = LogFile::open(logPath, 4);
    ASSERT_TRUE(log);
    auto otherWriter = Permissions::openOwnerOnly(logPath, Permissions::Use::append);
    ASSERT_TRUE(otherWriter);
    (*log)->write("다섯 글자");
    (*log)->write("x");
    ASSERT_TRUE(FileDescriptor::writeAll(otherWriter->handle(), "!"));
    otherWriter->reset();
    auto backup = ReadableFile::open(std::filesystem::path(logPath) += pathFromUTF8(".1"));
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->readFrom(0), "다섯 글자!");
    auto current = ReadableFile::open(logPath);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->readFrom(0), "x");
    log->reset();

    EXPECT_TRUE(FileRemoval::remove(file));
    EXPECT_FALSE(FileRemoval::remove(file));
    EXPECT_EQ(FileStatus::of(file).error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"second", "기록.log", "기록.log.1"}));
}

TEST(WidePath, OpeningRefusesWhatIsNoRegularFile) {
    test::TemporaryFolder root;
    const auto folder = root / "폴더";
    ASSERT_TRUE(Folder::create(folder));
    struct Case {
        std::filesystem::path path;
        std::errc kind;
    };
    const Case cases[] = {
        {folder, std::errc::is_a_directory},
        {folder / pathFromUTF8("없음"), std::errc::no_such_file_or_directory},
        {pathFromUTF8("NUL"), std::errc::invalid_argument},
    };
    for (const auto& c : cases) {
        const auto opened = RegularFile::open(c.path);
        ASSERT_FALSE(opened) << utf8PathOf(c.path);
        EXPECT_EQ(opened.error(), c.kind) << opened.error().operation;
    }
}

TEST(WidePath, AnInterruptedWriteIsRemovedAndAFinishedOneKept) {
    test::TemporaryFolder root;
    const auto folder = root / "자료";
    ASSERT_TRUE(Folder::create(folder));
    ASSERT_TRUE(AtomicFile::replaceOnce(folder / pathFromUTF8("node.json"), "{}"));
    // What this process would have left behind, had it been killed mid-write.
    const std::string left = ".node.json." + std::to_string(GetCurrentProcessId()) + "-7.tmp";
    ASSERT_TRUE(AtomicFile::replaceOnce(folder / pathFromUTF8(left), "half"));
    // A long Korean name is kept in part, cut where a character begins (63 of 64 bytes here).
    std::string longName;
    for (int character = 0; character < 30; ++character)
        longName += "가";
    ASSERT_TRUE(AtomicFile::replaceOnce(folder / pathFromUTF8(longName), "whole"));
    const std::string leftOfLong =
        TemporaryFileName::of(longName.substr(0, 63), ProcessID(static_cast<std::int32_t>(GetCurrentProcessId())), 8);
    ASSERT_TRUE(AtomicFile::replaceOnce(folder / pathFromUTF8(leftOfLong), "half"));

    auto removed = AtomicFile::removeInterruptedWrites(folder);
    ASSERT_EQ(removed.size(), 2u);
    std::vector<std::string> removedNames{utf8PathOf(removed[0].filename()), utf8PathOf(removed[1].filename())};
    std::ranges::sort(removedNames);
    EXPECT_EQ(removedNames, (std::vector<std::string>{left, leftOfLong}));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"node.json", longName}));
}

} // namespace vantle::WidePathTests
