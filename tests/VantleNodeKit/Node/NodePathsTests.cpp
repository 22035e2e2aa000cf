/*
 * Checks on a real file system where a node keeps its files, which modes they get, and how broken
 * files and the leftovers of ended runs are handled. The path tests share an environment map that
 * points into a temporary folder: a test edits the map, then calls `standard` to have the paths
 * chosen and the folders made. The last tests cover the identity's name rules and stored form and
 * touch no files. Process ids, file modes and the umask are used directly, so the code needs a
 * POSIX system.
 */
#include "VantleNodeKit/Node/IdentityStore.h"
#include "VantleNodeKit/Node/NodePaths.h"

#include "Platform/NodeLog.h"
#include "Support/ProcessProbe.h"
#include "Support/FileMode.h"
#include "Support/TemporaryFolder.h"
#include "Support/UmaskScope.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantle::NodePathsTests {

namespace {

class NodePathsTest : public testing::Test {
protected:
    test::TemporaryFolder folder;
    // Passed in place of the process's own variables. A change to it takes effect at the next call
    // of `standard`; paths already returned keep their old values.
    NodePaths::Environment environment{{"HOME", (folder / "home").string()},
                                       {"XDG_RUNTIME_DIR", (folder / "run").string()}};

    // Makes the runtime folder first, because the settings folder is created inside it.
    NodePaths standard() {
        std::filesystem::create_directories(folder / "run");
        return NodePaths::standard(environment).value();
    }
};

} // namespace

TEST_F(NodePathsTest, ChoosesAndCreatesThePrivateFolders) {
    // None of the three levels exists yet, so the missing parents have to be created too.
    environment["VANTLE_NODE_DIR"] = (folder / "a" / "b" / "node").string();
    NodePaths paths = standard();
    EXPECT_EQ(paths.dataDirectory, folder / "a" / "b" / "node");
    EXPECT_EQ(test::modeOf(paths.dataDirectory), 0700u);
    EXPECT_EQ(paths.identityFile(), paths.dataDirectory / "node.json");
    EXPECT_EQ(paths.workspacesFile(), paths.dataDirectory / "workspaces.json");
    EXPECT_EQ(paths.claudeProjects, folder / "home" / ".claude" / "projects");
    // This folder belongs to claude: the node works out where it is but does not create it.
    EXPECT_FALSE(std::filesystem::exists(paths.claudeProjects));

    const std::string settings = paths.settingsDirectory.filename().string();
    const std::string expectedStart = "vantle-hooks-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(settings.starts_with(expectedStart)) << settings;
    // Eight more characters follow the process id and dash. For process 4321 the start
    // "vantle-hooks-4321-" has 18 characters, so the whole name has 26.
    EXPECT_EQ(settings.size(), expectedStart.size() + 8);
    EXPECT_EQ(paths.settingsDirectory.parent_path(), folder / "run");
    EXPECT_EQ(test::modeOf(paths.settingsDirectory), 0700u);

    // An empty variable counts as unset.
    environment["VANTLE_NODE_DIR"] = "";
    environment["CLAUDE_CONFIG_DIR"] = (folder / "claude").string();
    paths = standard();
    // The data folder falls back to its place under the home folder, while CLAUDE_CONFIG_DIR
    // stands in for the whole ".claude" folder, so just "projects" is added to it.
    EXPECT_EQ(paths.dataDirectory, folder / "home" / ".local" / "share" / "Vantle Node");
    EXPECT_EQ(paths.claudeProjects, folder / "claude" / "projects");
}

TEST_F(NodePathsTest, RemovesOnlyTheSettingsEntriesOfEndedRunsFilesAndFoldersAlike) {
    const auto run = folder / "run";
    const std::string prefix(NodePaths::settingsPrefix);
    // The id of a process that has already ended, in contrast to this test's own id below.
    const std::string ended = prefix + test::endedProcess().text();
    const std::string running = prefix + std::to_string(::getpid());
    enum Kind { folderEntry, fileEntry, linkToAFolder };
    // An entry is judged by the process id after the prefix. Where there is none, or where it is
    // too large for a process id, as 99999999999 is, no running process can own the entry and it
    // goes. Names without the prefix stay, whatever they are.
    const struct {
        std::string name;
        Kind kind;
        bool stays;
    } table[] = {
        {prefix, folderEntry, false},
        {prefix + "x", folderEntry, false},
        {prefix + "99999999999-abc", folderEntry, false},
        {ended + "-abcdef12", folderEntry, false},
        {ended + "-abcdef12.json", fileEntry, false},
        {ended + "-link", linkToAFolder, false},
        {prefix + "1-abcdef12", folderEntry, true}, // init runs, though another user's
        {prefix + "1-abcdef12.json", fileEntry, true},
        {running + "-abcdef12", folderEntry, true},
        {running + "-abcdef12.json", fileEntry, true},
        {"other-folder", folderEntry, true},
        {"other-file", fileEntry, true},
    };
    // Lies outside the folder being cleaned, with a folder inside it that would vanish if removal
    // followed the link.
    const auto target = folder / "linked";
    std::filesystem::create_directories(target / "inner");
    for (const auto& entry : table) {
        // The inner folder keeps the entry from being empty, so removing it has to take its
        // contents along.
        if (entry.kind == folderEntry)
            std::filesystem::create_directories(run / entry.name / "inner");
        else if (entry.kind == fileEntry)
            test::writeFile(run / entry.name, "{}");
        else
            std::filesystem::create_directory_symlink(target, run / entry.name);
    }
    NodePaths::removeStaleSettingsDirectories(run);
    // The status is taken of the entry itself. A plain existence check would follow a link to its
    // target, which is still there, and so report a removed state wrongly for a link left behind
    // with a missing target.
    for (const auto& entry : table)
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(run / entry.name)), entry.stays)
            << entry.name;
    // A link goes, never what it leads to.
    EXPECT_TRUE(std::filesystem::exists(target / "inner"));
}

TEST_F(NodePathsTest, SettingsFilesAreNamedAfterTheRoute) {
    const NodePaths paths = standard();
    // Given in upper case, while the file name expected below is in lower case.
    const UUID route = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();
    const std::string file = paths.writeSettings("{}", route).value();
    EXPECT_EQ(file, (paths.settingsDirectory / "e621e1f8-c36c-495a-93fc-0c247a3e6e5f.json").string());
    EXPECT_EQ(test::readFile(file), "{}");
    // The folder still holds the settings file, so this must remove the contents as well.
    paths.removeSettingsDirectory();
    EXPECT_FALSE(std::filesystem::exists(paths.settingsDirectory));
}

TEST_F(NodePathsTest, AnIdentityIsMadeOnlyWhenNoneWasStored) {
    const NodePaths paths = standard();
    const NodeIdentity first = paths.loadIdentity().value();
    EXPECT_FALSE(first.name.empty());
    // The second load gives the same identity, so the first one must have stored what it made.
    EXPECT_EQ(paths.loadIdentity().value(), first);
    EXPECT_EQ(test::readFile(paths.identityFile()), first.encoded());

    const NodeIdentity renamed{first.id, "서재 PC"};
    ASSERT_TRUE(paths.saveIdentity(renamed).has_value());
    EXPECT_EQ(paths.loadIdentity().value(), renamed);

    // A file that does not decode is kept aside before a new identity takes its place.
    test::writeFile(paths.identityFile(), R"({"id":")" + first.id.upper() + R"("})");
    // The file held the old id but no name. It counts as broken as a whole, so not even the id is
    // carried over.
    const NodeIdentity replaced = paths.loadIdentity().value();
    EXPECT_NE(replaced.id, first.id);
    // Each comparison adds 0 or 1, so this counts the files that were set aside.
    int setAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(paths.dataDirectory))
        setAside += entry.path().filename().string().starts_with("node.json.broken-");
    EXPECT_EQ(setAside, 1);

    // One that cannot be read stops the start instead of cutting the node off from its devices.
    std::filesystem::remove(paths.identityFile());
    // A folder in the file's place makes reading fail even for root, which taking away permissions
    // would not.
    std::filesystem::create_directory(paths.identityFile());
    EXPECT_FALSE(paths.loadIdentity().has_value());
}

TEST_F(NodePathsTest, AWorkspaceListThatDoesNotDecodeIsSetAside) {
    const NodePaths paths = standard();
    // Unlike an identity, a missing list is simply empty, and loading it writes nothing.
    EXPECT_EQ(paths.loadWorkspaces().value(), WorkspaceList::empty());
    EXPECT_FALSE(std::filesystem::exists(paths.workspacesFile()));

    const WorkspaceList list = WorkspaceList::empty().adding("/home/a/project", UUID::random(), UUID::random(),
                                                            UUID::random());
    paths.save(list);
    EXPECT_EQ(paths.loadWorkspaces().value(), list);

    test::writeFile(paths.workspacesFile(), "{not json");
    EXPECT_EQ(paths.loadWorkspaces().value(), WorkspaceList::empty());
    // The broken file was moved rather than overwritten, so its content is kept and no new list
    // stands in its place until the next save.
    EXPECT_FALSE(std::filesystem::exists(paths.workspacesFile()));
    int setAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(paths.dataDirectory))
        setAside += entry.path().filename().string().starts_with("workspaces.json.broken-");
    EXPECT_EQ(setAside, 1);

    std::filesystem::create_directory(paths.workspacesFile());
    EXPECT_FALSE(paths.loadWorkspaces().has_value());
}

// Another local user who could change settings.json or run.json could redirect the node's claude or
// the command line's admin secret.
TEST_F(NodePathsTest, TheNodesFilesAndFoldersAreForItsOwnerAloneWhateverTheMask) {
    // A mask of 000 takes no permission bits away, so the tight modes below must come from the
    // node's own calls and not from the user's mask.
    test::UmaskScope mask(000);
    environment["VANTLE_NODE_DIR"] = (folder / "made" / "data").string();
    NodePaths paths = standard();
    // The parent made on the way gets the same mode as the data folder itself.
    EXPECT_EQ(test::modeOf(folder / "made"), 0700u);
    EXPECT_EQ(test::modeOf(paths.dataDirectory), 0700u);
    EXPECT_EQ(test::modeOf(paths.settingsDirectory), 0700u);

    // A data folder made beforehand, open to others only for reading.
    environment["VANTLE_NODE_DIR"] = (folder / "premade").string();
    std::filesystem::create_directory(folder / "premade");
    ::chmod((folder / "premade").c_str(), 0755);
    paths = standard();
    ASSERT_TRUE(paths.saveIdentity({UUID::random(), "서재 PC"}));
    paths.save(WorkspaceList::empty());
    const std::string settings = paths.writeSettings("{}", UUID::random()).value();
    // Others can list and enter the premade folder, so here each file's own mode is what keeps its
    // content private.
    for (const auto& file : {paths.identityFile(), paths.workspacesFile(), std::filesystem::path(settings)})
        EXPECT_EQ(test::modeOf(file), 0600u) << file;
}

TEST_F(NodePathsTest, ADataFolderOthersCouldChangeIsClosedAndInterruptedWritesAreClearedAtStart) {
    environment["VANTLE_NODE_DIR"] = (folder / "data").string();
    const NodePaths paths = standard();
    const std::string ended = test::endedProcess().text();
    test::writeFile(paths.nodeSettingsFile(), R"({"claudePath":"/usr/bin/claude"})");
    // The name carries the id of an ended process, which marks it as an interrupted write.
    // "notes.tmp" below has no such form and must survive, though its ending is the same.
    test::writeFile(paths.dataDirectory / (".settings.json." + ended + "-3.tmp"), "half");
    test::writeFile(paths.dataDirectory / "notes.tmp", "the user's");
    ::chmod(paths.nodeSettingsFile().c_str(), 0666);
    ::chmod(paths.dataDirectory.c_str(), 0777);

    const auto log = LogFile::open(folder / "node.log");
    ASSERT_TRUE(log);
    // Set through a static call, so it is taken back after each run instead of being left on a
    // file in this test's folder.
    NodeLog::use(*log);
    paths.prepareDataDirectory();
    NodeLog::use(nullptr);

    // Both lose the bits of group and others: 0777 becomes 0700 and 0666 becomes 0600.
    EXPECT_EQ(test::modeOf(paths.dataDirectory), 0700u);
    EXPECT_EQ(test::modeOf(paths.nodeSettingsFile()), 0600u);
    EXPECT_FALSE(std::filesystem::exists(paths.dataDirectory / (".settings.json." + ended + "-3.tmp")));
    EXPECT_EQ(test::readFile(paths.dataDirectory / "notes.tmp"), "the user's");
    const std::string logged = test::readFile(folder / "node.log");
    EXPECT_NE(logged.find(" INFO 다른 사용자도 바꿀 수 있어서 주인만 쓸 수 있게 바꿨어요: " + paths.dataDirectory.string() +
                          " (0777 → 0700)\n"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("settings.json (0666 → 0600)\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find(" INFO 중단된 쓰기가 남긴 임시 파일을 지웠어요: .settings.json." + ended + "-3.tmp\n"),
              std::string::npos)
        << logged;

    // A folder already closed to others logs nothing.
    NodeLog::use(*log);
    // The modes are tight and the leftover is gone, so a second run has nothing to report and the
    // log stays as it was.
    paths.prepareDataDirectory();
    NodeLog::use(nullptr);
    EXPECT_EQ(test::readFile(folder / "node.log"), logged);
}

TEST(NodeIdentity, ValidNamesAreTrimmedAndShort) {
    // Forty characters of three UTF-8 bytes each make 120 bytes. They are accepted while 41 plain
    // letters are refused, so the limit counts characters and not bytes.
    std::string korean40;
    for (int i = 0; i < 40; ++i)
        korean40 += "가";
    // A line break at the end is trimmed away, but one inside the name refuses it, and so does
    // U+2028, the Unicode line separator.
    const std::vector<std::pair<std::string, std::optional<std::string>>> table{
        {"  서재 PC \n", "서재 PC"}, {"", std::nullopt},          {"   ", std::nullopt},
        {std::string(41, 'a'), std::nullopt}, {std::string(40, 'a'), std::string(40, 'a')},
        {korean40, korean40},    {"a\nb", std::nullopt},       {"a\u2028b", std::nullopt},
    };
    for (const auto& [text, expected] : table)
        EXPECT_EQ(NodeIdentity::validName(text), expected) << text;
}

TEST(NodeIdentity, DefaultNameIsTheFirstPieceOfTheComputerName) {
    EXPECT_EQ(NodeIdentity::defaultName("desk.example.org"), "desk");
    // An empty first piece is passed over, so the leading dot does no harm. A name of dots alone
    // has no piece to offer and is kept as it is, while an empty one gets the Korean for "this
    // device".
    EXPECT_EQ(NodeIdentity::defaultName(".desk.example"), "desk");
    EXPECT_EQ(NodeIdentity::defaultName(""), "이 기기");
    EXPECT_EQ(NodeIdentity::defaultName("..."), "...");
}

TEST(NodeIdentity, DecodesTheStoredForm) {
    const auto identity = NodeIdentity::decode(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"a","x":1})");
    ASSERT_TRUE(identity.has_value());
    // The id is read in either case but written in upper case, and the unknown key "x" is dropped.
    EXPECT_EQ(identity->encoded(), R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a"})");
    // Both fields are required: the first text lacks a name, and the second has an id that is no
    // UUID.
    EXPECT_FALSE(NodeIdentity::decode(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"));
    EXPECT_FALSE(NodeIdentity::decode(R"({"id":"nope","name":"a"})"));
    IdentityStore store(*identity);
    store.replace({identity->id, "b"});
    EXPECT_EQ(store.value().name, "b");
}

} // namespace vantle::NodePathsTests
