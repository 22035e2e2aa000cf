/*
 * Checks the stored list of workspaces and their sessions: titles for display, reading and writing
 * JSON, edits, merging two lists, and paths relative to a folder. The list behaves as a value:
 * each edit returns a new list and leaves the one it was called on as it was, so the tests compare
 * whole lists with ==. Folders are brought to a standard form before they are compared, and that
 * form decides whether two workspaces are the same one.
 */
#include "Core/WorkspaceList.h"
#include "Core/WorkspacePath.h"
#include "Support/PerSystem.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace vantle::WorkspaceListTests {
namespace {

using test::PerSystem;

// The number fills the last twelve digits, so id(7) ends in 000000000007 and equal numbers give
// equal ids. The buffer holds the 36 characters of a UUID and the closing zero. The result of
// parse is dereferenced unchecked, so the pattern has to stay a valid UUID.
UUID id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

// A folder that begins at the root, as this system standardises it: on Windows on the working folder's
// drive ("C:/w/app"), elsewhere as it stands.
std::string rooted(const std::string& folder) {
    return std::filesystem::current_path().root_name().generic_string() + folder;
}

// A title that is not blank wins and is trimmed. Otherwise the first line of the prompt that is
// not blank is used, cut to 40 characters, and a placeholder follows if there is none. Spaces at
// the end of the prompt's line are kept, as in "hello  ".
TEST(WorkspaceSession, DisplayTitle) {
    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> firstPrompt;
        std::string expected;
    };
    const std::string forty(40, 'x');
    // Built in a loop because the string constructor repeats a single byte, and this character
    // takes three in UTF-8. The text is 40 characters but 120 bytes, so cutting by bytes would
    // shorten it wrongly.
    const std::string koreanForty = [] {
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += "한";
        return text;
    }();
    // The last row counts what a reader sees as one character: the thumb and its skin tone are two
    // code points but count once. With 40 letters behind them that makes 41, so one letter goes: 1
    // + 39 remain, then the ellipsis.
    const std::vector<Case> cases{
        {"  \n", std::nullopt, "새 세션"},
        {"  Plan  ", "ignored", "Plan"},
        {"\u3000", "prompt", "prompt"},
        {"", "prompt", "prompt"},
        {std::nullopt, "\n\nhello  \nworld", "hello  "},
        {std::nullopt, "first\u2028second", "first"},
        {std::nullopt, "\n\n \t", "새 세션"},
        {std::nullopt, forty, forty},
        {std::nullopt, forty + "y", forty + "…"},
        {std::nullopt, koreanForty + "끝", koreanForty + "…"},
        {std::nullopt, "👍🏽" + forty, "👍🏽" + forty.substr(1) + "…"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.expected);
        EXPECT_EQ((WorkspaceSession{id(1), id(2), test.title}).displayTitle(test.firstPrompt), test.expected);
    }
}

// The first workspace has the older form with a single sessionID. It becomes one session that
// takes the workspace's own id, id(1), and keeps id(2) as its Claude session. Unknown keys such as
// "extra" are ignored. A missing title and a null title read the same, but an empty title stays
// distinct.
TEST(WorkspaceList, DecodesOlderWorkspacesAndWritesTheCurrentForm) {
    const std::string older = R"({"version":1,"extra":true,"workspaces":[
        {"id":"00000000-0000-4000-8000-000000000001","name":"app","folderPath":"/w/app",
         "sessionID":"00000000-0000-4000-8000-000000000002"},
        {"id":"00000000-0000-4000-8000-000000000003","name":"lib","folderPath":"/w/lib","sessions":[
            {"id":"00000000-0000-4000-8000-000000000004","claudeSessionID":"00000000-0000-4000-8000-000000000005"},
            {"id":"00000000-0000-4000-8000-000000000006","claudeSessionID":"00000000-0000-4000-8000-000000000007",
             "title":""},
            {"id":"00000000-0000-4000-8000-000000000008","claudeSessionID":"00000000-0000-4000-8000-000000000009",
             "title":null}]}]})";
    const WorkspaceList expected{
        1,
        {{id(1), "app", "/w/app", {{id(1), id(2), std::nullopt}}},
         {id(3),
          "lib",
          "/w/lib",
          {{id(4), id(5), std::nullopt}, {id(6), id(7), ""}, {id(8), id(9), std::nullopt}}}}};
    const auto list = WorkspaceList::decoded(older);
    ASSERT_TRUE(list) << list.error().message;
    EXPECT_EQ(*list, expected);
    // The two readers differ on purpose here: decoded keeps the version found in the text, 1,
    // while decode reports 2 for the same text.
    EXPECT_EQ(WorkspaceList::decode(older)->version, 2);

    const std::string written = list->encoded();
    // The search is case-sensitive, so the "SessionID" inside "claudeSessionID" does not match;
    // only the older key would.
    EXPECT_EQ(written.find("sessionID"), std::string::npos);
    EXPECT_NE(written.find("\"version\": 1"), std::string::npos);
    EXPECT_NE(written.find("\"title\": \"\""), std::string::npos);
    EXPECT_EQ(written.find("\"title\": null"), std::string::npos);
    EXPECT_NE(written.find("\"id\": \"00000000-0000-4000-8000-000000000001\""), std::string::npos);
    // The input has "name" first, so this shows that the writer sets its own key order and does
    // not carry over the one it read.
    EXPECT_LT(written.find("\"folderPath\""), written.find("\"name\""));
    EXPECT_EQ(WorkspaceList::decoded(written), *list);
    EXPECT_EQ(WorkspaceList::decoded(WorkspaceList::empty().encoded()), WorkspaceList::empty());
}

// One bad part rejects the entire list, so a caller does not get a list with workspaces silently
// missing. The rows cover a missing or non-integer version, a missing list, a bad id, a workspace
// with neither "sessions" nor "sessionID", a session without its Claude id, a title that is a
// number, and text that breaks off.
TEST(WorkspaceList, FailsAsAWhole) {
    const char* const session = R"("id":"00000000-0000-4000-8000-000000000001")";
    for (
        const std::string& text : std::vector<std::string>{
            std::string(R"({"workspaces":[]})"),
            std::string(R"({"version":"2","workspaces":[]})"),
            std::string(R"({"version":2.5,"workspaces":[]})"),
            std::string(R"({"version":2})"),
            std::string(R"([])"),
            std::string(
                R"({"version":2,"workspaces":[{"id":"nope","name":"a","folderPath":"/a","sessions":[]}]})"),
            R"({"version":2,"workspaces":[{"id":"00000000-0000-4000-8000-000000000001","name":"a","folderPath":"/a"}]})",
            R"({"version":2,"workspaces":[{"id":"00000000-0000-4000-8000-000000000001","name":"a","folderPath":"/a",)"
            R"("sessions":[{)" +
                std::string(session) + "}]}]}",
            R"({"version":2,"workspaces":[{"id":"00000000-0000-4000-8000-000000000001","name":"a","folderPath":"/a",)"
            R"("sessions":[{"claudeSessionID":"00000000-0000-4000-8000-000000000002",)" +
                std::string(session) + R"(,"title":3}]}]})",
            std::string("{\"version\":2,"),
        }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(WorkspaceList::decoded(text));
    }
    // A number written with a fraction is accepted if its value is whole, unlike 2.5 above. A
    // version higher than 2 is read and kept as well.
    EXPECT_EQ(WorkspaceList::decoded(R"({"version":3.0,"workspaces":[]})")->version, 3);
}

TEST(WorkspaceList, AddingFindsTheFolderStandardised) {
    // The ids are, in order, for the workspace, its first session and that session's Claude
    // session. The name is taken from the last part of the standard path, so "/w/./app/../app/"
    // gives "app".
    const WorkspaceList one = WorkspaceList::empty().adding("/w/./app/../app/", id(1), id(2), id(3));
    EXPECT_EQ(one.workspaces,
              (std::vector<Workspace>{{id(1), "app", rooted("/w/app"), {{id(2), id(3), std::nullopt}}}}));
    // A folder already in the list leaves it unchanged: the three new ids are not used and no
    // session is added.
    EXPECT_EQ(one.adding("/w/app", id(4), id(5), id(6)), one);
    EXPECT_EQ(one.adding("/w/lib/../app", id(4), id(5), id(6)), one);
    // Names differ by letter case on Linux; Windows names one folder in any case.
    EXPECT_EQ(one.adding("/w/App", id(4), id(5), id(6)).workspaces.size(), (PerSystem<std::size_t>{2, 1}.here()));
    // The root has no last part to serve as a name, so the whole path is used.
    EXPECT_EQ(WorkspaceList::empty().adding("/", id(1), id(2), id(3)).workspaces[0].name, rooted("/"));
    EXPECT_EQ(WorkspaceList::standardized("/a/b/.."), rooted("/a"));
    // Resolved against the working folder, which differs between runs, so only the end of the path
    // and its being absolute can be checked.
    const std::string relative = WorkspaceList::standardized("relative/x");
    EXPECT_TRUE(std::filesystem::path(relative).is_absolute()) << relative;
    EXPECT_TRUE(relative.ends_with("/relative/x")) << relative;
}

TEST(WorkspaceList, ChangesApplyToEveryMatchAndQueriesAnswerTheFirst) {
    // id(10) appears in both workspaces on purpose: it tells a lookup, which stops at the first,
    // from a change, which must reach both.
    const WorkspaceList list{
        2,
        {{id(1), "a", "/a", {{id(10), id(20), std::nullopt}, {id(11), id(21), "t"}}},
         {id(2), "b", "/b", {{id(12), id(22), std::nullopt}, {id(10), id(23), std::nullopt}}}}};
    EXPECT_EQ(list.session(id(10)), (WorkspaceSession{id(10), id(20), std::nullopt}));
    EXPECT_EQ(list.session(id(99)), std::nullopt);
    // The argument is a session's id, and the answer is the workspace that holds it: id(12) lies
    // in id(2).
    EXPECT_EQ(list.workspace(id(12))->id, id(2));
    EXPECT_EQ(list.workspace(id(99)), std::nullopt);

    const WorkspaceList retitled = list.retitlingSession(id(10), " New ");
    EXPECT_EQ(retitled.workspaces[0].sessions[0].title, " New ");
    EXPECT_EQ(retitled.workspaces[1].sessions[1].title, " New ");
    // Passing no title clears it. Both sessions had none at the start, so the list is back to its
    // first state.
    EXPECT_EQ(retitled.retitlingSession(id(10), std::nullopt), list);

    const WorkspaceList updated = list.updatingClaudeSession(id(11), id(30));
    EXPECT_EQ(updated.workspaces[0].sessions[1], (WorkspaceSession{id(11), id(30), "t"}));

    // Removing the last session leaves its workspace in place, empty. In the second workspace only
    // id(10) goes, and id(12) stays.
    const WorkspaceList removed = list.removingSession(id(10)).removingSession(id(11));
    EXPECT_TRUE(removed.workspaces[0].sessions.empty());
    EXPECT_EQ(removed.workspaces[1].sessions.size(), 1u);

    EXPECT_EQ(list.addingSession(id(2), id(13), id(24)).workspaces[1].sessions.back(),
              (WorkspaceSession{id(13), id(24), std::nullopt}));
    // An unknown workspace id changes nothing and is not an error.
    EXPECT_EQ(list.addingSession(id(9), id(13), id(24)), list);
    EXPECT_EQ(list.removing(id(1)).workspaces.size(), 1u);
    EXPECT_EQ(list.removing(id(9)), list);
    EXPECT_EQ(list.workspaces[0].sessions.size(), 2u); // the original is untouched
}

TEST(WorkspaceList, MergingFoldsInOnlyUnknownSessions) {
    const WorkspaceList mine{2, {{id(1), "app", rooted("/w/app"), {{id(10), id(20), "mine"}}}}};
    EXPECT_EQ(mine.merging(mine), mine);

    // "/w/x/../app/" is the folder of "app", so its new session id(11) joins that workspace, and
    // id(10) is known and keeps the title "mine". Session id(12) has a new id, but its Claude
    // session id(20) is already present, so it is left out. Of the two sessions called id(13) the
    // first is taken. "lib again" has the folder of "lib" and folds into it.
    const WorkspaceList theirs{
        1,
        {{id(2), "app2", "/w/x/../app/", {{id(11), id(21), "t"}, {id(10), id(29), std::nullopt}}},
         {id(3), "lib", "/w/lib", {{id(12), id(20), std::nullopt}}},
         {id(1), "tools", "/w/tools", {{id(13), id(23), std::nullopt}, {id(13), id(24), std::nullopt}}},
         {id(4), "lib again", "/w/lib", {{id(14), id(25), std::nullopt}}}}};
    const WorkspaceList merged = mine.merging(theirs);
    // Stops here on failure, as the checks below index up to the third workspace.
    ASSERT_EQ(merged.workspaces.size(), 3u);
    EXPECT_EQ(merged.version, 2);
    EXPECT_EQ(merged.workspaces[0],
              (Workspace{id(1), "app", rooted("/w/app"), {{id(10), id(20), "mine"}, {id(11), id(21), "t"}}}));
    // A new folder whose sessions are all known is still added, empty; later rounds fold into it.
    EXPECT_EQ(merged.workspaces[1],
              (Workspace{id(3), "lib", rooted("/w/lib"), {{id(14), id(25), std::nullopt}}}));
    // Its id is taken by a workspace of another folder: a fresh one.
    EXPECT_NE(merged.workspaces[2].id, id(1));
    EXPECT_EQ(merged.workspaces[2].sessions, (std::vector<WorkspaceSession>{{id(13), id(23), std::nullopt}}));
    // Merging the same list again must add nothing. The third workspace now has a fresh id, so it
    // can only be recognised by its folder.
    EXPECT_EQ(merged.merging(theirs), merged);
}

// The match ends at a path separator, so "/a/bc" is not inside "/a/b". A slash at the end of the
// root makes no difference, but one at the end of the path does: "/a/b/" in "/a/b" gives an empty
// text, where the same path without it gives ".".
TEST(WorkspacePath, RelativeAndDropText) {
    const std::vector<std::tuple<const char*, const char*, std::optional<std::string>>> cases{
        {"/a/b/c", "/a/b/", "c"},    {"/a/b", "/a/b", "."}, {"/a/bc", "/a/b", std::nullopt},
        {"/x", "/", std::nullopt},   {"/", "/", "."},       {"/a/b/", "/a/b", ""},
        {"/a/b/c/d", "/a", "b/c/d"},
    };
    for (const auto& [path, root, expected] : cases) {
        SCOPED_TRACE(std::string(path) + " in " + root);
        EXPECT_EQ(WorkspacePath::relative(path, root), expected);
    }
    // Paths inside the root are shortened and others stay absolute. A space or a quote in a path
    // brings double quotes around it, with inner quotes escaped by a backslash, so the pieces
    // joined by single spaces can still be told apart.
    EXPECT_EQ(
        WorkspacePath::dropText({"/w/a.txt", "/w/my file.txt", "/elsewhere/x", "/w/say \"hi\".txt"}, "/w"),
        "a.txt \"my file.txt\" /elsewhere/x \"say \\\"hi\\\".txt\"");
    EXPECT_EQ(WorkspacePath::dropText({}, "/w"), "");
}

} // namespace
} // namespace vantle::WorkspaceListTests
