/*
 * Runs the path helpers over tables where one input carries two expected results, the first for
 * POSIX systems and the second for Windows, and here() picks the one that applies. The helpers get
 * plain text, so no path in the tables has to exist. The tables therefore also record where the
 * two systems disagree: whether a backslash separates, and whether case matters in a file name.
 */
#include "Platform/PathText.h"
#include "Support/PerSystem.h"

#include <gtest/gtest.h>

namespace vantle {

using test::PerSystem;

TEST(PathText, AbsolutePathsAreThoseThatNeedNoWorkingFolder) {
    // On Windows "D:" and "D:web" still depend on that drive's current folder and "\\web" on the
    // current drive, so they are not absolute. "1:\\x" fails because a drive is named by a letter.
    const std::pair<std::string_view, PerSystem<bool>> cases[] = {
        {"/srv/web", {true, false}}, {"//h/s", {true, true}},   {"\\\\server\\자료", {false, true}},
        {"C:\\app", {false, true}},  {"c:/app", {false, true}}, {"D:", {false, false}},
        {"D:web", {false, false}},   {"\\web", {false, false}}, {"1:\\x", {false, false}},
        {"web", {false, false}},     {"", {false, false}},
    };
    for (const auto& [path, absolute] : cases)
        EXPECT_EQ(PathText::isAbsolute(path), absolute.here()) << path;
}

TEST(PathText, ANameGoesInsideAFolderBehindOneSeparator) {
    // Only the separator that is added is the system's own; those already in the folder stay. A
    // trailing backslash counts as one only on Windows, so "C:\\app\\" gains a slash elsewhere. An
    // empty folder still gets a separator, which puts "web" at the root.
    const std::tuple<std::string_view, std::string_view, PerSystem<std::string>> cases[] = {
        {"/app", "web", {"/app/web", "/app\\web"}},
        {"/app/", "web", {"/app/web", "/app/web"}},
        {"C:\\app", "web", {"C:\\app/web", "C:\\app\\web"}},
        {"C:\\app\\", "web", {"C:\\app\\/web", "C:\\app\\web"}},
        {"D:\\L", "Vantle Node", {"D:\\L/Vantle Node", "D:\\L\\Vantle Node"}},
        {"", "web", {"/web", "\\web"}},
    };
    for (const auto& [folder, name, path] : cases)
        EXPECT_EQ(PathText::inside(folder, name), path.here()) << folder;
}

TEST(PathText, FileNamesAreTheLastPartAndProgramsAreNamedAsTheSystemNamesThem) {
    // Where a backslash is an ordinary character, the whole of "C:\\a b\\vantle-node.exe" is one
    // file name. A path that ends in a separator has an empty name.
    const std::pair<std::string_view, PerSystem<std::string_view>> names[] = {
        {"vantle-nodew", {"vantle-nodew", "vantle-nodew"}},
        {"/opt/vantle/vantle-nodew", {"vantle-nodew", "vantle-nodew"}},
        {"./vantle-nodew", {"vantle-nodew", "vantle-nodew"}},
        {"/opt/vantle-nodew/vantle-node", {"vantle-node", "vantle-node"}},
        {"C:\\a b\\vantle-node.exe", {"C:\\a b\\vantle-node.exe", "vantle-node.exe"}},
        {"C:/a/", {"", ""}},
        {"", {"", ""}},
    };
    for (const auto& [path, name] : names)
        EXPECT_EQ(PathText::fileName(path), name.here()) << path;

    EXPECT_EQ(PathText::program("vantle-nodew"),
              (PerSystem<std::string>{"vantle-nodew", "vantle-nodew.exe"}.here()));
    EXPECT_TRUE(PathText::sameFileName("vantle-node.exe", "vantle-node.exe"));
    // Case is ignored on Windows alone, while a missing extension makes the names differ on both.
    EXPECT_EQ(PathText::sameFileName("Vantle-Node.EXE", "vantle-node.exe"),
              (PerSystem<bool>{false, true}.here()));
    EXPECT_FALSE(PathText::sameFileName("vantle-node.exe", "vantle-nodew.exe"));
    EXPECT_FALSE(PathText::sameFileName("vantle-node", "vantle-node.exe"));
}

} // namespace vantle
