#include "Platform/UTF8Path.h"
#include "VantleNodeKit/Node/WorkspacesFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace vantle::NodeWorkspacesWindowsTests {

namespace {

using test::WorkspacesFixture;
using M = ClientMessage;

// The folder's path as Windows writes it, with "\" between names.
std::string windowsText(const std::filesystem::path& folder) {
    return utf8Text(folder.lexically_normal().make_preferred());
}

} // namespace

// A device may hand on a path in Windows' verbatim form; it is stored as the folder's plain path, which
// claude, git and every later start can use.
TEST(NodeWorkspacesWindows, AVerbatimPathIsStoredInItsPlainForm) {
    WorkspacesFixture fixture;
    const auto folder = fixture.folder / "자료/프로젝트";
    std::filesystem::create_directories(folder);
    fixture.say({M::AddWorkspace{"\\\\?\\" + windowsText(folder)}});

    ASSERT_EQ(fixture.saved().workspaces.size(), 1u);
    const Workspace workspace = fixture.saved().workspaces[0];
    EXPECT_EQ(workspace.folderPath, utf8GenericText(folder));
    EXPECT_EQ(workspace.name, "프로젝트");
    EXPECT_TRUE(fixture.hosted(workspace.sessions.at(0).id));
}

TEST(NodeWorkspacesWindows, APathOfNoDriveOrShareIsRefusedInKorean) {
    WorkspacesFixture fixture;
    for (const std::string path :
         {"\\\\?\\Volume{0b1c5d2e-0000-0000-0000-100000000000}\\자료", "\\\\.\\pipe\\자료"}) {
        const std::size_t before = fixture.device.count();
        fixture.say({M::AddWorkspace{path}});
        const auto answers = fixture.device.received(before);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(std::get<ServerMessage::Error>(answers[0].kind).message,
                  "드라이브나 공유 폴더의 경로가 아니에요: " + path);
    }
    EXPECT_TRUE(fixture.node->makeState().workspaces.empty());
}

// Windows names one folder in any letter case: a second form gives no second workspace, nor a second
// claude in that folder.
TEST(NodeWorkspacesWindows, OneFolderInAnyLetterCaseIsOneWorkspace) {
    WorkspacesFixture fixture;
    std::filesystem::create_directories(fixture.folder / "자료/Work");
    fixture.say({M::AddWorkspace{windowsText(fixture.folder / "자료/Work")}});
    fixture.say({M::AddWorkspace{windowsText(fixture.folder / "자료/WORK")}});

    ASSERT_EQ(fixture.saved().workspaces.size(), 1u);
    EXPECT_EQ(fixture.saved().workspaces[0].folderPath, utf8GenericText(fixture.folder / "자료/Work"));
    EXPECT_EQ(fixture.lastState().workspaces.size(), 1u);
}

} // namespace vantle::NodeWorkspacesWindowsTests
