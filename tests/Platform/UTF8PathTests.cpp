/*
 * Checks that UTF-8 text survives the way into a std::filesystem::path and back, and that the
 * listed file calls refuse narrow text. Two tests do the first at run time, one of them with
 * Korean names in a real folder. The compiler settles the second: each file call is wrapped in a
 * generic lambda, the lambdas are asked which argument types they take, and a static_assert stops
 * the build when an answer changes.
 */
#include "Platform/AtomicFile.h"
#include "Platform/BrokenFile.h"
#include "Platform/FileContents.h"
#include "Platform/FileLock.h"
#include "Platform/FileRemoval.h"
#include "Platform/FileStatus.h"
#include "Platform/Folder.h"
#include "Platform/LogFile.h"
#include "Platform/Permissions.h"
#include "Platform/ReadableFile.h"
#include "Platform/RegularFile.h"
#include "Platform/SecretFile.h"
#include "Platform/UTF8Path.h"
#include "Support/TemporaryFolder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace vantle::UTF8PathTests {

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
    // The folder is turned into text and back before it is listed, and the file before it is read,
    // so the conversions are tried against the real file system and not only against each other.
    for (const auto& entry : std::filesystem::directory_iterator(pathFromUTF8(utf8Text(folder))))
        listed.push_back(utf8Text(entry.path().filename()));
    EXPECT_EQ(listed, std::vector<std::string>{fileName});
    EXPECT_EQ(test::readFile(pathFromUTF8(utf8Text(file))), "안녕하세요");
    EXPECT_EQ(utf8Text(file.filename()), fileName);
    EXPECT_EQ(utf8GenericText(file), utf8GenericText(root.path()) + "/" + folderName + "/" + fileName);
}

TEST(UTF8Path, TextComesBackAsItWasGiven) {
    // The last text holds é twice, once as e with a combining accent and once as a single code
    // point. Getting both back shows that the conversion does not normalise.
    for (const std::string text :
         {"", "plain/ascii.txt", "/home/사용자/메모.txt", "C:/Users/사용자", "e\xCC\x81t\xC3\xA9"})
        EXPECT_EQ(utf8Text(pathFromUTF8(text)), text);
}

namespace {

// Each of Platform's file calls, given only the path.
constexpr std::tuple fileCalls{
    [](const auto& file) -> decltype(AtomicFile::replace(file, "")) { return AtomicFile::replace(file, ""); },
    [](const auto& file) -> decltype(AtomicFile::replaceOnce(file, "")) { return AtomicFile::replaceOnce(file, ""); },
    [](const auto& folder) -> decltype(AtomicFile::removeInterruptedWrites(folder)) {
        return AtomicFile::removeInterruptedWrites(folder);
    },
    [](const auto& file) -> decltype(BrokenFile::moveAside(file, "", std::chrono::system_clock::time_point())) {
        return BrokenFile::moveAside(file, "", std::chrono::system_clock::time_point());
    },
    [](const auto& file) -> decltype(FileContents::read(file)) { return FileContents::read(file); },
    [](const auto& file) -> decltype(FileContents::readInMemory(file)) { return FileContents::readInMemory(file); },
    [](const auto& file) -> decltype(FileLock::acquire(file)) { return FileLock::acquire(file); },
    [](const auto& file) -> decltype(FileRemoval::remove(file)) { return FileRemoval::remove(file); },
    [](const auto& path) -> decltype(FileStatus::of(path)) { return FileStatus::of(path); },
    [](const auto& path) -> decltype(FileStatus::ofEntry(path)) { return FileStatus::ofEntry(path); },
    [](const auto& path) -> decltype(FileStatus::isExecutable(path)) { return FileStatus::isExecutable(path); },
    [](const auto& folder) -> decltype(Folder::create(folder)) { return Folder::create(folder); },
    [](const auto& folder) -> decltype(Folder::createOne(folder)) { return Folder::createOne(folder); },
    [](const auto& file) -> decltype(LogFile::open(file)) { return LogFile::open(file); },
    [](const auto& file) -> decltype(LogFile::append(file, "")) { return LogFile::append(file, ""); },
    [](const auto& file) -> decltype(Permissions::openOwnerOnly(file, Permissions::Use::append)) {
        return Permissions::openOwnerOnly(file, Permissions::Use::append);
    },
    [](const auto& folder) -> decltype(Permissions::closeToOthers(folder)) { return Permissions::closeToOthers(folder); },
    [](const auto& file) -> decltype(ReadableFile::open(file)) { return ReadableFile::open(file); },
    [](const auto& file) -> decltype(RegularFile::open(file)) { return RegularFile::open(file); },
    [](const auto& file) -> decltype(SecretFile::write("", file)) { return SecretFile::write("", file); },
};

// Each lambda repeats its call in the trailing decltype. For a type the call does not take,
// substitution fails there and std::is_invocable_v answers false. With the return type deduced
// from the body instead, the same type would be a hard error and no answer at all.
template <class Path>
constexpr bool everyCallTakes = std::apply(
    [](const auto&... call) { return (std::is_invocable_v<decltype(call), const Path&> && ...); }, fileCalls);

// This is stricter than the negation of everyCallTakes, which would already hold if a single call
// refused the type; here each one has to.
template <class Path>
constexpr bool noCallTakes = std::apply(
    [](const auto&... call) { return (!std::is_invocable_v<decltype(call), const Path&> && ...); }, fileCalls);

// Narrow text would become a path by the system's code page: every file call refuses it at compile
// time, so text reaches the file system only through pathFromUTF8.
static_assert(everyCallTakes<std::filesystem::path>);
// A path converts implicitly from this type and the three below, so a call with a plain path
// parameter would accept them and fail the build here.
static_assert(noCallTakes<std::string>);
static_assert(noCallTakes<std::string_view>);
static_assert(noCallTakes<const char*>);
// The array is passed by reference, as a string literal of seven characters would be, so it
// reaches the lambdas as an array and not as a pointer.
static_assert(noCallTakes<char[8]>);

} // namespace

} // namespace vantle::UTF8PathTests
