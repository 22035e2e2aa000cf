/*
 * Checks path handling that works on text and follows the rules of the system the tests run on.
 * Most expectations are pairs, first for other systems and then for Windows, and here() picks the
 * one that applies. A changed rule therefore needs both values looked at, since a single run
 * checks only one of them.
 */
#include "Platform/PathForm.h"
#include "Support/PerSystem.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace vantle::PathFormTests {

using test::PerSystem;

TEST(PathForm, AbsolutePathsAreThoseThatNeedNoWorkingFolder) {
    // On Windows "D:" and "D:web" depend on the drive's current folder and "\web" on the current
    // drive, so none of them is absolute. "//h/s" is absolute on both, as a share there and as an
    // ordinary path elsewhere.
    const std::pair<std::string_view, PerSystem<bool>> cases[] = {
        {"/srv/web", {true, false}}, {"//h/s", {true, true}},   {"\\\\server\\자료", {false, true}},
        {"C:\\app", {false, true}},  {"c:/app", {false, true}}, {"D:", {false, false}},
        {"D:web", {false, false}},   {"\\web", {false, false}}, {"1:\\x", {false, false}},
        {"web", {false, false}},     {"", {false, false}},
    };
    for (const auto& [path, absolute] : cases)
        EXPECT_EQ(PathForm::isAbsolute(path), absolute.here()) << path;
}

// The paths devices send are checked against the allowed roots; on Windows a network share would be
// reached before that check could refuse it.
TEST(PathForm, LocalAbsolutePathsLeaveOutNetworkShares) {
    // Compared with isAbsolute, only the two share forms change on Windows; "//h/s" stays local
    // elsewhere, where it names no share.
    const std::pair<std::string_view, PerSystem<bool>> cases[] = {
        {"/srv/web", {true, false}}, {"//h/s", {true, false}}, {"\\\\server\\자료", {false, false}},
        {"C:\\app", {false, true}}, {"c:/app", {false, true}}, {"D:", {false, false}},
    };
    for (const auto& [path, local] : cases)
        EXPECT_EQ(PathForm::isLocalAbsolute(path), local.here()) << path;
}

// Some programs hand a folder on in Windows' verbatim or device form; elsewhere such text is only a name.
TEST(PathForm, VerbatimAndDevicePathsTakeThePlainFormOfTheirDriveOrShare) {
    using Plain = PerSystem<std::optional<std::string>>;
    // Three results are possible on Windows: the plain path, the text unchanged, or none if the
    // prefix leads to no folder. After "UNC" a separator is required, in either letter case, and
    // the prefix shrinks to two backslashes. A drive needs its separator as well: "\\?\C:\" would
    // name the root folder, "\\?\C:" does not.
    const std::pair<std::string_view, Plain> cases[] = {
        {R"(\\?\C:\자료\프로젝트)", {R"(\\?\C:\자료\프로젝트)", R"(C:\자료\프로젝트)"}},
        {R"(\\.\d:\)", {R"(\\.\d:\)", R"(d:\)"}},
        {"//?/C:/자료", {"//?/C:/자료", "C:/자료"}},
        {R"(\\?\UNC\서버\공유\자료)", {R"(\\?\UNC\서버\공유\자료)", R"(\\서버\공유\자료)"}},
        {R"(\\?\unc\server\share)", {R"(\\?\unc\server\share)", R"(\\server\share)"}},
        // A volume, a drive's device, a pipe: no folder of the user's.
        {R"(\\?\Volume{0b1c5d2e-0000-0000-0000-100000000000}\자료)",
         {R"(\\?\Volume{0b1c5d2e-0000-0000-0000-100000000000}\자료)", std::nullopt}},
        {R"(\\?\C:)", {R"(\\?\C:)", std::nullopt}},
        {R"(\\.\pipe\vantle)", {R"(\\.\pipe\vantle)", std::nullopt}},
        {R"(\\?\UNCserver)", {R"(\\?\UNCserver)", std::nullopt}},
        // Every other path as it stands.
        {R"(C:\자료)", {R"(C:\자료)", R"(C:\자료)"}},
        {R"(\\server\share)", {R"(\\server\share)", R"(\\server\share)"}},
        {"/home/연구원/자료", {"/home/연구원/자료", "/home/연구원/자료"}},
        {"", {"", ""}},
    };
    for (const auto& [path, plain] : cases)
        EXPECT_EQ(PathForm::plain(path), plain.here()) << path;
}

TEST(PathForm, DriveRootsHaveOneFormAndPathsCompareAsTheSystemDoes) {
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping:
    // the comma inside them would split the macro's arguments.
    EXPECT_EQ(PathForm::root("c:\\"), (PerSystem<std::optional<std::string>>{std::nullopt, "C:/"}.here()));
    // Folding on Windows reaches beyond ASCII, as 'Ä' becomes 'ä'; elsewhere names that differ in
    // case stay different.
    EXPECT_EQ(PathForm::comparable("C:/Users/ÄB/작업"),
              (PerSystem<std::string>{"C:/Users/ÄB/작업", "c:/users/äb/작업"}.here()));
}

// Wine gives its prefix's drive_c as the fixed drive C:.
TEST(PathForm, FixedRootsHoldTheSystemRoot) {
    const auto roots = PathForm::fixedRoots();
    // Fixed roots are spelled with the system's own separator, "C:\", unlike the "C:/" that root()
    // gives.
    EXPECT_NE(std::ranges::find(roots, PerSystem<std::string>{"/", "C:\\"}.here()), roots.end());
    EXPECT_TRUE(std::ranges::is_sorted(roots));
}

TEST(PathForm, ANameGoesInsideAFolderBehindOneSeparator) {
    // A separator is added only if the folder does not end in one. Windows counts both kinds, so
    // "/app/" keeps its slash; elsewhere a backslash is an ordinary character and "C:\app\" still
    // gets a '/'. An empty folder gives a path that starts at the root.
    const std::tuple<std::string_view, std::string_view, PerSystem<std::string>> cases[] = {
        {"/app", "web", {"/app/web", "/app\\web"}},
        {"/app/", "web", {"/app/web", "/app/web"}},
        {"C:\\app", "web", {"C:\\app/web", "C:\\app\\web"}},
        {"C:\\app\\", "web", {"C:\\app\\/web", "C:\\app\\web"}},
        {"D:\\L", "Vantle Node", {"D:\\L/Vantle Node", "D:\\L\\Vantle Node"}},
        {"", "web", {"/web", "\\web"}},
    };
    for (const auto& [folder, name, path] : cases)
        EXPECT_EQ(PathForm::inside(folder, name), path.here()) << folder;
}

TEST(PathForm, FileNamesAreTheLastPartAndProgramsAreNamedAsTheSystemNamesThem) {
    // A path that ends in a separator has an empty file name. Where backslashes do not separate,
    // the whole "C:\a b\vantle-node.exe" is one name.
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
        EXPECT_EQ(PathForm::fileName(path), name.here()) << path;

    EXPECT_EQ(PathForm::program("vantle-nodew"),
              (PerSystem<std::string>{"vantle-nodew", "vantle-nodew.exe"}.here()));
    EXPECT_TRUE(PathForm::sameFileName("vantle-node.exe", "vantle-node.exe"));
    EXPECT_EQ(PathForm::sameFileName("Vantle-Node.EXE", "vantle-node.exe"),
              (PerSystem<bool>{false, true}.here()));
    EXPECT_FALSE(PathForm::sameFileName("vantle-node.exe", "vantle-nodew.exe"));
    // The comparison adds no ".exe" of its own, so a name has to go through program() first to
    // match on Windows.
    EXPECT_FALSE(PathForm::sameFileName("vantle-node", "vantle-node.exe"));
}

} // namespace vantle::PathFormTests
