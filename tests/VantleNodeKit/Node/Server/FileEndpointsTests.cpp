/*
 * Checks the file endpoints mostly without a network: a request value goes straight to answer, and
 * the status, headers and text of the response are compared. One test puts them behind a test
 * server to see what happens with a peer that does not read. The cases also pin an order: access
 * is decided first, then whether a path was given, then whether the method fits the action.
 * Refusals carry their text in the response body, while a successful read carries a file to send,
 * whose bytes sentBody collects.
 */
#include "Platform/SystemError.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/Server/FileEndpoints.h"
#include "VantleNodeKit/Node/Server/SentBody.h"
#include "VantleNodeKit/Transport/TestServer.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantle::FileEndpointsTests {

namespace {

namespace fs = std::filesystem;

const std::string notPaired = "짝지은 기기만 파일을 볼 수 있어요";
const std::string plainText = "text/plain; charset=utf-8";

// The answer to a change that was made: nothing but its status.
HTTPServerResponse noContent() {
    HTTPServerResponse response;
    response.status = 204;
    return response;
}

// One allowed folder with a file, a picture, a folder, a FIFO and links in and out, beside a folder
// outside it; a device paired as an app, and the device network's mark.
class FileEndpointsTest : public testing::Test {
protected:
    // Runs after the members are set up, so the root already exists here. The two .bin files sit
    // on either side of the read limit: eight bytes may be read, nine may not. The picture's
    // length is given because its text holds a NUL, where a plain literal would end. One link
    // leads out of the root, the other to a folder inside it.
    FileEndpointsTest() {
        fs::create_directories(root() / "docs");
        fs::create_directories(folder / "outside");
        test::writeFile(root() / "note.txt", "hello");
        test::writeFile(root() / "pic.png", std::string("\x89PNG\0\r\n", 7));
        test::writeFile(root() / "eight.bin", "12345678");
        test::writeFile(root() / "nine.bin", "123456789");
        test::writeFile(root() / "보고서 1.txt", "report");
        test::writeFile(folder / "outside" / "secret.txt", "secret");
        fs::create_symlink(folder / "outside", root() / "away");
        fs::create_symlink(root() / "docs", root() / "near");
        ::mkfifo((root() / "pipe").c_str(), 0600);
    }

    // Makes the folder while the members are being initialized, so that the file service is given
    // a root that exists.
    static fs::path made(const fs::path& path) {
        fs::create_directories(path);
        return path;
    }
    const fs::path& root() const { return rootFolder; }
    // Joins without tidying, so dots such as those in docs/../../outside reach the code under
    // test.
    std::string at(const std::string& relative) const { return (root() / relative).string(); }

    HTTPServerRequest request(std::string method, std::string action, HTTPServerRequest::Fields query,
                              HTTPServerRequest::Fields headers = {}, std::string body = {}) const {
        return {std::move(method), "/api/files/" + action, std::move(query), std::move(headers),
                std::move(body)};
    }
    // A request of the paired device, its token in the bearer header.
    HTTPServerResponse send(const std::string& method, const std::string& action,
                            HTTPServerRequest::Fields query, std::string body = {}) const {
        const auto sent = request(method, action, std::move(query), {{"authorization", "Bearer " + token}},
                                  std::move(body));
        return endpoints.answer(sent, action);
    }

    // The order of these members matters: the root comes from the folder, the token from the
    // pairing, and the endpoints from the pairing, the files and the address of the mark.
    test::TemporaryFolder folder;
    const fs::path rootFolder = made(folder / "root");
    Pairing pairing{std::nullopt};
    const std::string token = pairing.issueAppToken("폰", "app").token;
    // A read limit of eight bytes stands in for the node's 64 MiB.
    const FileService files{{root().string()}, 8};
    const MeshMark mark{std::string(64, 'm')};
    const FileEndpoints endpoints{pairing, files, &mark};
};

void expectText(const HTTPServerResponse& response, int status, const std::string& text) {
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, text);
    EXPECT_EQ(response.headers.at("Content-Type"), plainText);
}

} // namespace

TEST(FileEndpoints, HandlesExactlyTheContentAndFolderPaths) {
    // The whole path has to match, in length, spelling and case: one part fewer or more, or a
    // capital letter, is not handled.
    const std::vector<std::pair<std::vector<std::string_view>, bool>> cases{
        {{"api", "files", "content"}, true}, {{"api", "files", "folder"}, true},
        {{"api", "files"}, false},           {{"api", "files", "content", "x"}, false},
        {{"api", "files", "list"}, false},   {{"api", "files", "Content"}, false},
        {{"files", "content"}, false},       {{"hook", "files", "content"}, false},
    };
    for (const auto& [parts, handled] : cases)
        EXPECT_EQ(FileEndpoints::handles(parts), handled) << parts.size();
}

TEST_F(FileEndpointsTest, OnlyPairedDevicesAndRelayedRequestsGetIn) {
    const std::string path = at("note.txt");
    struct Case {
        const char* what;
        HTTPServerRequest::Fields query;
        HTTPServerRequest::Fields headers;
        int status;
        std::string method = "GET";
    };
    // A header that starts with Bearer and a space decides alone: if its token is unknown, a valid
    // query token does not help. Basic and lower-case bearer headers are passed over and the query
    // token counts. The mesh mark needs no device token; the wrong one has the same length and
    // differs in its letters.
    const std::vector<Case> cases{
        {"bearer header", {{"path", path}}, {{"authorization", "Bearer " + token}}, 200},
        {"query token", {{"path", path}, {"token", token}}, {}, 200},
        {"basic header, query token",
         {{"path", path}, {"token", token}},
         {{"authorization", "Basic eDp5"}},
         200},
        {"lower-case bearer, query token",
         {{"path", path}, {"token", token}},
         {{"authorization", "bearer x"}},
         200},
        {"relayed by the mesh helper", {{"path", path}}, {{"x-vantle-mesh", mark.secret()}}, 200},
        {"nothing", {{"path", path}}, {}, 401},
        {"empty query token", {{"path", path}, {"token", ""}}, {}, 401},
        {"unknown bearer, valid query token",
         {{"path", path}, {"token", token}},
         {{"authorization", "Bearer " + std::string(43, 'x')}},
         401},
        {"bearer without the space", {{"path", path}}, {{"authorization", "Bearer" + token}}, 401},
        {"wrong mesh secret", {{"path", path}}, {{"x-vantle-mesh", std::string(64, 'n')}}, 401},
        // Access comes before the path and the method are looked at.
        {"no token, no path", {}, {}, 401},
        {"no token, other method", {{"path", path}}, {}, 401, "DELETE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = endpoints.answer(request(c.method, "content", c.query, c.headers), "content");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(test::sentBody(answer), c.status == 200 ? "hello" : notPaired);
    }

    // Without the device network's mark nothing counts as relayed.
    const FileEndpoints alone(pairing, files);
    const auto relayed = request("GET", "content", {{"path", path}}, {{"x-vantle-mesh", mark.secret()}});
    expectText(alone.answer(relayed, "content"), 401, notPaired);
}

TEST_F(FileEndpointsTest, RefusesPathsThatAreMissingRelativeOutsideOrNotPlainFiles) {
    const std::string isADirectory = SystemError::ofKind("", std::errc::is_a_directory).systemWords();
    struct Case {
        const char* what;
        HTTPServerRequest::Fields query;
        int status;
        std::string text;
    };
    // Unusable text is 400, a place outside the root is 403, and a place inside that cannot be
    // read is 400 again. A C call would stop at the NUL and open note.txt. The name rootx begins
    // with the letters of root, so comparing prefixes without the separator would let it in; it
    // does not exist, yet the answer is 403 and not that the file is missing.
    const std::vector<Case> cases{
        {"no path", {}, 400, "path가 필요해요"},
        {"relative", {{"path", "root/note.txt"}}, 400, "절대 경로가 아니에요"},
        {"empty", {{"path", ""}}, 400, "절대 경로가 아니에요"},
        {"with a NUL",
         {{"path", at("note.txt") + std::string(1, '\0') + ".png"}},
         400,
         "절대 경로가 아니에요"},
        {"outside", {{"path", (folder / "outside" / "secret.txt").string()}}, 403, "허용한 폴더 밖이에요"},
        {"climbing out", {{"path", at("docs/../../outside/secret.txt")}}, 403, "허용한 폴더 밖이에요"},
        {"a sibling named like the root",
         {{"path", folder.path().string() + "/rootx/a"}},
         403,
         "허용한 폴더 밖이에요"},
        {"through a link out", {{"path", at("away/secret.txt")}}, 403, "허용한 폴더 밖이에요"},
        {"missing", {{"path", at("missing.txt")}}, 400, "파일이 없어요"},
        {"a FIFO, which would block", {{"path", at("pipe")}}, 400, "파일이 없어요"},
        {"a folder", {{"path", at("docs")}}, 400, isADirectory},
        {"over the read limit", {{"path", at("nine.bin")}}, 400, "파일이 너무 커요"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = send("GET", "content", c.query);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.text);
    }
}

TEST_F(FileEndpointsTest, OtherMethodsAndActionsAreRefusedAfterTheChecks) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"DELETE", "content"}, {"HEAD", "content"}, {"POST", "content"}, {"get", "content"},
        {"GET", "folder"},     {"PUT", "folder"},   {"POST", "list"},
    };
    for (const auto& [method, action] : cases) {
        SCOPED_TRACE(method + " " + action);
        // With a path the method is refused; without one the missing path is reported first,
        // though the method is just as wrong.
        expectText(send(method, action, {{"path", at("docs")}}), 405, "지원하지 않는 요청이에요");
        expectText(send(method, action, {}), 400, "path가 필요해요");
    }
    EXPECT_TRUE(fs::is_directory(root() / "docs"));
}

TEST_F(FileEndpointsTest, ReadsGiveTheBytesWithTheirTypeAndNeverAPage) {
    struct Case {
        const char* name;
        std::string type;
    };
    // The second file is exactly at the read limit and still read. In the third case near is a
    // link to docs, so near/.. is the root again and note.txt is reached through a link and back.
    for (const auto& c : {Case{"pic.png", "image/png"}, Case{"eight.bin", "application/octet-stream"},
                          Case{"near/../note.txt", plainText}}) {
        SCOPED_TRACE(c.name);
        const auto answer = send("GET", "content", {{"path", at(c.name)}});
        EXPECT_EQ(answer.status, 200);
        // Read from the file as it is sent, never held whole in the answer.
        EXPECT_EQ(answer.body, "");
        ASSERT_NE(answer.file, nullptr);
        EXPECT_EQ(answer.file->size(), fs::file_size(root() / c.name));
        EXPECT_EQ(test::sentBody(answer), test::readFile(root() / c.name));
        // The full set of headers is compared, so a plain read must not be marked as an
        // attachment. The nosniff value keeps a browser from guessing another type than the one
        // given.
        const std::map<std::string, std::string> expected{
            {"Content-Type", c.type}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
        EXPECT_EQ(answer.headers, expected);
    }

    // A picture that can carry script is shown sandboxed, away from the app's origin and its token.
    test::writeFile(root() / "s.SVG", "<svg/>");
    EXPECT_EQ(send("GET", "content", {{"path", at("s.SVG")}}).headers.at("Content-Security-Policy"),
              "sandbox");
}

// A download is read from its file as the peer takes it; one whose peer never reads is let go at the
// send limit.
TEST_F(FileEndpointsTest, ADownloadToAPeerThatNeverReadsEndsAtTheSendLimit) {
    using namespace std::chrono_literals;
    // Built without the limit of eight bytes, under which the large file would be refused before a
    // byte of it was sent.
    const FileService large{{root().string()}};
    const FileEndpoints front{pairing, large, &mark};
    test::writeFile(root() / "large.bin", "");
    // Lengthening an empty file to 33,554,432 bytes makes it read as zeros without writing them;
    // the file has to exist first.
    ASSERT_EQ(::truncate(at("large.bin").c_str(), 32 << 20), 0); // far more than socket buffers hold
    // Declared before the server, whose handler uses it. It is set after respond returns, so a
    // ready result means that sending has ended.
    std::promise<int> gaveUp;
    TestServer server(
        [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request) {
            const HTTPServerResponse answer = front.answer(request, "content");
            connection->respond(answer);
            gaveUp.set_value(answer.status);
        },
        {.sendTimeout = 300ms});
    const auto neverReads = Socket::connect("127.0.0.1", server.port);
    neverReads->write("GET /api/files/content?path=" + at("large.bin") +
                      " HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
    auto status = gaveUp.get_future();
    // The wait has an end of its own, 100 times the send limit, so a respond that hangs fails here
    // instead of blocking in get.
    ASSERT_EQ(status.wait_for(30s), std::future_status::ready);
    // A 200 shows that a download was under way; a refusal would also have come back quickly.
    EXPECT_EQ(status.get(), 200);
}

TEST_F(FileEndpointsTest, DownloadsNameTheFileAsTheDeviceWroteIt) {
    const auto answer = send("GET", "content", {{"path", at("보고서 1.txt")}, {"download", ""}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(test::sentBody(answer), "report");
    EXPECT_EQ(answer.headers.at("Content-Disposition"),
              "attachment; filename*=UTF-8''%EB%B3%B4%EA%B3%A0%EC%84%9C%201%2Etxt");

    // Letters and digits stay and the other characters here are encoded. A percent sign becomes
    // %25, so b%2F turns into b%252F and does not decode to a slash. A trailing slash is dropped,
    // but the bare root has no other name and gives %2F. The paths need not exist.
    const std::vector<std::pair<std::string, std::string>> names{
        {"/a/b.tar.gz", "b%2Etar%2Egz"},
        {"/a/Name_9-x", "Name%5F9%2Dx"},
        {"/a/dir/", "dir"},
        {"/a/b%2F", "b%252F"},
        {"/", "%2F"},
    };
    for (const auto& [path, encoded] : names)
        EXPECT_EQ(FileEndpoints::attachment(path), "attachment; filename*=UTF-8''" + encoded) << path;
}

TEST_F(FileEndpointsTest, WritesReplaceTheFileWholeInsideTheRootsOnly) {
    // The length is given because of the NUL. The zero byte, the line break and the byte that is
    // not UTF-8 would show if the body were treated as text.
    const std::string bytes("a\0b\r\n\xff", 6);
    const auto written = send("PUT", "content", {{"path", at("docs/new.bin")}}, bytes);
    EXPECT_EQ(written, noContent());
    EXPECT_EQ(test::readFile(root() / "docs" / "new.bin"), bytes);
    // The read limit is for reads; an upload of any size the server takes is written.
    EXPECT_EQ(send("PUT", "content", {{"path", at("note.txt")}}, std::string(100, 'x')).status, 204);
    EXPECT_EQ(test::readFile(root() / "note.txt"), std::string(100, 'x'));
    // Written through a link and looked for in docs, where it leads; an empty body still makes a
    // file.
    EXPECT_EQ(send("PUT", "content", {{"path", at("near/empty")}}, "").status, 204);
    EXPECT_EQ(test::readFile(root() / "docs" / "empty"), "");

    // A FIFO is replaced by the file without anyone waiting for a reader.
    EXPECT_EQ(send("PUT", "content", {{"path", at("pipe")}}, "no longer a pipe").status, 204);
    // The type is checked rather than the contents, because opening a FIFO to read would block
    // this test.
    EXPECT_TRUE(fs::is_regular_file(root() / "pipe"));

    expectText(send("PUT", "content", {{"path", at("away/secret.txt")}}, "x"), 403, "허용한 폴더 밖이에요");
    expectText(send("PUT", "content", {{"path", at("../outside/new.txt")}}, "x"), 403,
               "허용한 폴더 밖이에요");
    EXPECT_EQ(test::readFile(folder / "outside" / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(folder / "outside" / "new.txt"));

    // The folder must exist; the platform's text says why not.
    const auto missing = send("PUT", "content", {{"path", at("nowhere/x.txt")}}, "x");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, SystemError::ofKind("", std::errc::no_such_file_or_directory).systemWords());
    EXPECT_FALSE(fs::exists(root() / "nowhere"));
}

TEST_F(FileEndpointsTest, FoldersAreMadeOneAtATime) {
    EXPECT_EQ(send("POST", "folder", {{"path", at("docs/새 폴더")}}, "ignored"), noContent());
    EXPECT_TRUE(fs::is_directory(root() / "docs" / "새 폴더"));

    const std::string exists = SystemError::ofKind("", std::errc::file_exists).systemWords();
    const std::string noParent = SystemError::ofKind("", std::errc::no_such_file_or_directory).systemWords();
    expectText(send("POST", "folder", {{"path", at("docs/새 폴더")}}), 400, exists);
    // The name being taken is what counts, whether by a folder or by a plain file.
    expectText(send("POST", "folder", {{"path", at("note.txt")}}), 400, exists);
    // Here the parent is missing as well; it is not made on the way, as the check on it below
    // confirms.
    expectText(send("POST", "folder", {{"path", at("a/b")}}), 400, noParent);
    expectText(send("POST", "folder", {{"path", at("away/made")}}), 403, "허용한 폴더 밖이에요");
    EXPECT_FALSE(fs::exists(root() / "a"));
    EXPECT_FALSE(fs::exists(folder / "outside" / "made"));
}

} // namespace vantle::FileEndpointsTests
