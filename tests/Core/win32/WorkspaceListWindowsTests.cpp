#include "Core/WorkspaceList.h"

#include <gtest/gtest.h>

namespace vantle::WorkspaceListWindowsTests {
namespace {

// Windows writes one folder in several ways; a workspace stores one of them, in the file service's form.
TEST(WorkspaceListWindows, AFolderIsStoredWithSlashesAndAnUpperCaseDrive) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(c:\w\.\app\..\app\)", "C:/w/app"},
        {"C:/w/app/", "C:/w/app"},
        {R"(d:\)", "D:/"},
        {"C:/", "C:/"},
        // Names beyond ASCII keep their text (not the system's code page reading of its bytes).
        {R"(c:\사용자\작업 폴더\)", "C:/사용자/작업 폴더"},
        // A verbatim or device path, as some programs hand them on, in the form every other one writes.
        {R"(\\?\C:\자료\프로젝트)", "C:/자료/프로젝트"},
        {R"(\\?\c:\자료\프로젝트\)", "C:/자료/프로젝트"},
        {R"(\\.\C:\자료)", "C:/자료"},
    };
    for (const auto& [folder, expected] : cases) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(WorkspaceList::standardized(folder), expected);
    }
    EXPECT_EQ(WorkspaceList::standardized(R"(\\?\UNC\서버\공유\자료)"), WorkspaceList::standardized(R"(\\서버\공유\자료)"));
}

TEST(WorkspaceListWindows, EveryFormOfAFolderFindsItsWorkspace) {
    const UUID one = UUID::random();
    const WorkspaceList list = WorkspaceList::empty().adding(R"(c:\Users\ann\app)", one, one, one);
    ASSERT_EQ(list.workspaces.size(), 1u);
    EXPECT_EQ(list.workspaces[0].name, "app");
    EXPECT_EQ(list.workspaces[0].folderPath, "C:/Users/ann/app");
    const UUID other = UUID::random();
    EXPECT_EQ(list.adding("C:/Users/ann/app/", other, other, other), list);
    EXPECT_EQ(list.merging(WorkspaceList{2, {{other, "app", R"(C:\Users\ann\app)", {}}}}), list);
    EXPECT_EQ(list.adding(R"(\\?\C:\Users\ann\app)", other, other, other), list);
    EXPECT_EQ(WorkspaceList::empty().adding(R"(C:\)", one, one, one).workspaces[0].name, "C:/");
    EXPECT_EQ(WorkspaceList::empty().adding(R"(C:\사용자\작업 폴더\)", one, one, one).workspaces[0].name, "작업 폴더");
}

// Windows names one folder in any letter case: the first form added stays, and a stored list that holds
// two forms (written before they were told apart) loads as it was.
TEST(WorkspaceListWindows, OneFolderIsOneWorkspaceWhateverItsLetterCase) {
    const UUID one = UUID::random();
    const UUID other = UUID::random();
    const WorkspaceList list = WorkspaceList::empty().adding(R"(C:\자료\Work)", one, one, one);
    for (const char* folder : {R"(C:\자료\WORK)", "c:/자료/work/", R"(\\?\C:\자료\wORK)"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(list.adding(folder, other, other, other), list);
    }
    EXPECT_EQ(list.adding(R"(C:\자료\Work2)", other, other, other).workspaces.size(), 2u);

    const WorkspaceSession imported{other, other, std::nullopt};
    const WorkspaceList merged =
        list.merging(WorkspaceList{2, {{other, "WORK", "C:/자료/WORK", {imported}}}});
    ASSERT_EQ(merged.workspaces.size(), 1u);
    EXPECT_EQ(merged.workspaces[0].folderPath, "C:/자료/Work");
    EXPECT_EQ(merged.workspaces[0].sessions.size(), 2u);

    const WorkspaceList stored{2, {{one, "Work", "C:/자료/Work", {}}, {other, "WORK", "C:/자료/WORK", {}}}};
    EXPECT_EQ(WorkspaceList::decoded(stored.encoded()), stored);
}

} // namespace
} // namespace vantle::WorkspaceListWindowsTests
