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
    };
    for (const auto& [folder, expected] : cases) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(WorkspaceList::standardized(folder), expected);
    }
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
    EXPECT_EQ(WorkspaceList::empty().adding(R"(C:\)", one, one, one).workspaces[0].name, "C:/");
    EXPECT_EQ(WorkspaceList::empty().adding(R"(C:\사용자\작업 폴더\)", one, one, one).workspaces[0].name, "작업 폴더");
}

} // namespace
} // namespace vantle::WorkspaceListWindowsTests
