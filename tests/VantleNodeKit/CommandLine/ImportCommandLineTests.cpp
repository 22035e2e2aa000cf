/*
 * Runs the import command against a stub node and checks both ends: the request the node receives
 * and the message or failure the user gets. A run checks the file first, then needs the secret
 * from the data folder, then posts the file and turns the counts in the answer into text. The
 * tests follow that order of failure by leaving out the secret and asserting that the stub
 * received nothing.
 */
#include "Support/PerSystem.h"
#include "VantleNodeKit/CommandLine/ImportCommandLine.h"
#include "VantleNodeKit/CommandLine/StubAdminNode.h"

#include <gtest/gtest.h>

namespace vantle::ImportCommandLineTests {

namespace {

using test::NodeData;
using test::PerSystem;
using test::StubAdminNode;

// A list in the file form of an older app (a workspace of one session), sent byte for byte.
const std::string oldList =
    R"({ "version": 1, "workspaces": [ { "id": "6f3c3e58-7a53-4e7b-9e55-0c2b7c9b1d11", "name": "app",)"
    R"( "folderPath": "/srv/app", "sessionID": "0b7c9b1d-7a53-4e7b-9e55-6f3c3e580c2b" } ] }
)";

// The base class is built before the members, so folder is ready when file is derived from it; the
// constructor body then writes the list at that same path.
struct ListFile : NodeData {
    std::string file = (folder / "workspaces.json").string();
    explicit ListFile(const std::string& text) { write("workspaces.json", text); }
};

} // namespace

TEST(ImportCommandLine, SendsTheFileAsReadAndTellsWhatCameIn) {
    struct Case {
        nlohmann::json counts;
        std::string message;
    };
    // Two extra lines are decided separately. The one about skipped workspaces appears when
    // skipped is above 0, and the one saying that all was imported already appears when both other
    // counts are 0, whatever was skipped. The last case, 0, 0 and 2, therefore shows both, in this
    // order.
    const std::vector<Case> cases{
        {{{"workspaces", 2}, {"sessions", 5}, {"skipped", 0}},
         "새 워크스페이스 2개, 새 세션 5개를 가져왔어요."},
        {{{"workspaces", 0}, {"sessions", 1}, {"skipped", 3}},
         "새 워크스페이스 0개, 새 세션 1개를 가져왔어요.\n이 PC에 폴더가 없는 워크스페이스 3개는 "
         "건너뛰었어요."},
        {{{"workspaces", 0}, {"sessions", 0}, {"skipped", 0}},
         "새 워크스페이스 0개, 새 세션 0개를 가져왔어요.\n이미 모두 가져온 목록이에요."},
        {{{"workspaces", 0}, {"sessions", 0}, {"skipped", 2}},
         "새 워크스페이스 0개, 새 세션 0개를 가져왔어요.\n이 PC에 폴더가 없는 워크스페이스 2개는 "
         "건너뛰었어요.\n"
         "이미 모두 가져온 목록이에요."},
    };
    // One stub serves all cases; replyWith sets the answer for each before the command runs.
    StubAdminNode node(StubAdminNode::silent());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts.dump());
        ListFile file(oldList);
        node.replyWith(HTTPServerResponse::json(c.counts));
        // An option's value is no file: the file is the first argument that is neither.
        EXPECT_EQ(
            ImportCommandLine::run({"import", "--port", node.portText(), file.file}, file.path(), node.port),
            c.message);
        // Exactly one request is expected in each round although the stub is shared, so requests
        // from earlier rounds must not pile up here.
        const auto received = node.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, "POST");
        EXPECT_EQ(received[0].path, "/api/admin/import");
        // Spaces and the final newline must survive. Parsing the list and writing it out again
        // would give equal JSON but a different body.
        EXPECT_EQ(received[0].body, oldList);
        EXPECT_EQ(received[0].headers.at("content-type"), "application/json");
        // The port and arguments passed to run do not hold this value, so it has to come from the
        // data folder.
        EXPECT_EQ(received[0].headers.at("x-vantle-admin"), "s");
    }
}

TEST(ImportCommandLine, AnAnswerWithoutCountsIsARefusal) {
    // All three counts must be present and whole numbers: a missing skipped or a 1.5 makes even a
    // 200 answer a failure. The status matters as well, since good counts under a 500 are still
    // refused. A refusal shows the body as its message; JSON keys appear there in alphabetical
    // order because the JSON library sorts them when writing.
    const std::vector<std::pair<HTTPServerResponse, std::string>> cases{
        {HTTPServerResponse::json({{"workspaces", 1}, {"sessions", 1}}), R"({"sessions":1,"workspaces":1})"},
        {HTTPServerResponse::json({{"workspaces", 1.5}, {"sessions", 1}, {"skipped", 0}}),
         R"({"sessions":1,"skipped":0,"workspaces":1.5})"},
        {HTTPServerResponse::text(""), "노드가 거절했어요 (HTTP 200)"},
        {HTTPServerResponse::text("워크스페이스 목록(workspaces.json)을 읽지 못했어요", 400),
         "워크스페이스 목록(workspaces.json)을 읽지 못했어요"},
        {HTTPServerResponse::json({{"workspaces", 1}, {"sessions", 0}, {"skipped", 0}}, 500),
         R"({"sessions":0,"skipped":0,"workspaces":1})"},
    };
    StubAdminNode node(StubAdminNode::silent());
    for (const auto& [answer, failure] : cases) {
        SCOPED_TRACE(answer.body);
        ListFile file(oldList);
        node.replyWith(answer);
        EXPECT_EQ(ImportCommandLine::run({"import", file.file}, file.path(), node.port),
                  std::unexpected(Failure{failure}));
    }
}

// A wrong file is told as such, before the node or its secret is looked for.
TEST(ImportCommandLine, AFileThatIsNoWorkspaceListIsRefusedHere) {
    test::DataFolder noSecret;
    // This answer would count as a success, so a request sent too early would show up as a wrong
    // result as well as in received().
    StubAdminNode node(HTTPServerResponse::json({{"workspaces", 0}, {"sessions", 0}, {"skipped", 0}}));
    const auto run = [&](ImportCommandLine::Arguments arguments) {
        return ImportCommandLine::run(arguments, noSecret.path(), node.port);
    };
    const std::string fileNeeded = "파일이 필요해요: vantle-node import <workspaces.json>";
    EXPECT_EQ(run({"import"}), std::unexpected(Failure{fileNeeded}));
    // 9000 belongs to the port option, which leaves no word to be the file.
    EXPECT_EQ(run({"import", "--port", "9000"}), std::unexpected(Failure{fileNeeded}));

    const std::string missing = (noSecret.folder / "missing.json").string();
    // Linux's words are the node's own; wine has Windows' own sentence in Korean.
    const PerSystem<std::string> notFound{"파일이나 폴더가 없어요", "파일을 찾을 수 없습니다"};
    EXPECT_EQ(run({"import", missing}),
              std::unexpected(Failure{"워크스페이스 목록을 읽지 못했어요 (" + missing + "): " + notFound.here()}));
    EXPECT_EQ(run({"import", noSecret.path().string()}),
              std::unexpected(Failure{"워크스페이스 목록을 읽지 못했어요 (" + noSecret.path().string() +
                                      "): 파일이 아니라 폴더예요"}));
    // Three ways to fail: no JSON at all, JSON that is not an object, and an object whose
    // workspaces is not an array.
    for (const char* notAList : {"not json", "[]", R"({"workspaces":{}})"}) {
        SCOPED_TRACE(notAList);
        noSecret.write("bad.json", notAList);
        const std::string bad = (noSecret.folder / "bad.json").string();
        const auto failure = run({"import", bad});
        // The error may only be read from a result that holds one, so this must stop the test
        // before the next line. Only the start of the message is compared; the reason after the
        // path is left open.
        ASSERT_FALSE(failure);
        EXPECT_TRUE(failure.error().message.starts_with("워크스페이스 목록을 읽지 못했어요 (" + bad + "): "))
            << failure.error().message;
    }
    EXPECT_TRUE(node.received().empty());

    // With a good list the run gets one step further and fails on the absent secret, still before
    // sending anything.
    noSecret.write("workspaces.json", oldList);
    EXPECT_EQ(run({"import", (noSecret.folder / "workspaces.json").string()}),
              std::unexpected(Failure{"노드를 한 번 켠 뒤에 다시 해 주세요."}));
    EXPECT_TRUE(node.received().empty());
}

} // namespace vantle::ImportCommandLineTests
