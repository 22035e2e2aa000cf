/*
 * Drives a started node with the curl command over real HTTP, to check what a paired device may
 * upload, read and create and what is refused. A test builds its own front, pairs to get a bearer
 * token, and turns an action and a path into curl arguments. The status curl prints comes back as
 * the process output, while the response body and head are saved in files. Requests of one front
 * share those two files, so a check on them has to come before the next request.
 */
#include "Platform/JSONText.h"
#include "Platform/SystemError.h"
#include "Platform/ThreadExecutor.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/Server/NodeServer.h"
#include "VantleNodeKit/Transport/HTTPRequestParser.h"
#include "VantleNodeKit/Transport/PeerProcess.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace vantle::FileEndpointsCurlTests {

namespace {

namespace fs = std::filesystem;

// A node that lets devices at one folder, behind its HTTP front on a free loopback port, used by
// the real curl as a device's file requests.
struct CurlFront {
    // Declared first, because the next member is derived from it and because members are destroyed
    // in reverse: the folder is still there while the server and the executor go.
    test::TemporaryFolder folder;
    const fs::path files = folder / "files";
    ThreadExecutor executor;
    std::shared_ptr<NodeServer> server;
    std::string base;

    // The outside folder is made beside the one allowed root, so that a refusal for it cannot be
    // mistaken for a missing path. Port 0 lets the system pick a free port; start returns the
    // number picked, which is why base is set last.
    CurlFront() {
        NodePaths paths{folder / "data", folder / "hooks", folder / "projects"};
        for (const fs::path& made : {paths.dataDirectory, paths.settingsDirectory, files, folder / "outside"})
            fs::create_directories(made);
        Node::Configuration configuration;
        configuration.fileRoots = {files.string()};
        server = std::make_shared<NodeServer>(Node::create(executor, paths, configuration).value(),
                                              std::string(64, 'a'), std::nullopt);
        base = "http://127.0.0.1:" + std::to_string(server->start("127.0.0.1", 0));
    }
    ~CurlFront() { server->stop(); }

    // curl's exit code and the status it saw, with the body written to `body` and the head to `head`.
    PeerProcess::Result curl(std::vector<std::string> arguments) const {
        // These go in front of the caller's arguments. With the body sent to a file by -o,
        // standard output holds just what -w prints, so it compares directly with a status such as
        // 204.
        arguments.insert(arguments.begin(),
                         {"curl", "-sS", "--max-time", "60", "-o", (folder / "body").string(), "-D",
                          (folder / "head").string(), "-w", "%{http_code}"});
        return PeerProcess::run(arguments, "", 90);
    }
    std::string body() const { return test::readFile(folder / "body"); }
    std::string head() const { return test::readFile(folder / "head"); }

    // Pairs the way a device does, with the code the node shows.
    std::string pairedToken() const {
        const std::string code = server->node()->pairing.issueCode();
        const auto paired =
            curl({"--data-binary", R"({"code":")" + code + R"(","name":"curl"})", base + "/api/pair"});
        // EXPECT and not ASSERT, because the ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(paired.output, "200");
        return JSONText::parse(body()).value().at("token").get<std::string>();
    }

    // A file request for one path, the path percent-encoded by curl.
    std::vector<std::string> to(const std::string& action, const fs::path& path,
                                std::vector<std::string> more = {}) const {
        // The caller's options come first and the address last. --url-query encodes what follows
        // the equals sign, so a name with spaces or Korean letters needs no work here.
        more.insert(more.end(), {"--url-query", "path=" + path.string(), base + "/api/files/" + action});
        return more;
    }
};

// Eight bytes a draw: a body of the server's limit is tens of MiB, made under sanitizers.
std::string noise(std::size_t size) {
    std::mt19937_64 random(7);
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
        const std::uint64_t draw = random();
        // The last draw may be cut: for 5 MiB + 3 bytes the loop ends at offset 5242880 and copies
        // 3 of the 8 bytes, so nothing is written past the end.
        std::memcpy(bytes.data() + at, &draw, std::min(sizeof draw, size - at));
    }
    return bytes;
}

} // namespace

TEST(FileEndpointsCurl, ADeviceUploadsReadsAndMakesFolders) {
    CurlFront front;
    const std::string bearer = "Authorization: Bearer " + front.pairedToken();
    const fs::path report = front.files / "보고서 1.bin";

    // Large enough that curl asks to continue before it sends.
    const std::string bytes = noise(5 * 1024 * 1024 + 3);
    test::writeFile(front.folder / "upload", bytes);
    const std::string upload = "@" + (front.folder / "upload").string();
    // --data-binary keeps line breaks as they are, but would make the request a POST; -X PUT
    // overrides that.
    auto sent = front.curl(front.to("content", report, {"-X", "PUT", "-H", bearer, "--data-binary", upload}));
    ASSERT_EQ(sent.output, "204") << front.body();
    EXPECT_EQ(test::readFile(report), bytes);

    auto read = front.curl(front.to("content", report, {"-H", bearer, "--url-query", "download="}));
    ASSERT_EQ(read.output, "200");
    EXPECT_EQ(front.body(), bytes);
    EXPECT_NE(front.head().find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    EXPECT_NE(front.head().find("Cache-Control: no-store\r\n"), std::string::npos);
    EXPECT_NE(
        front.head().find(
            "Content-Disposition: attachment; filename*=UTF-8''%EB%B3%B4%EA%B3%A0%EC%84%9C%201%2Ebin\r\n"),
        std::string::npos);

    EXPECT_EQ(front.curl(front.to("folder", front.files / "new", {"-X", "POST", "-H", bearer})).output,
              "204");
    EXPECT_TRUE(fs::is_directory(front.files / "new"));
    // The same request again: an existing folder is an error, not a silent success, and the body
    // is the system's own text for it.
    EXPECT_EQ(front.curl(front.to("folder", front.files / "new", {"-X", "POST", "-H", bearer})).output,
              "400");
    EXPECT_EQ(front.body(), SystemError::ofKind("", std::errc::file_exists).systemWords());

    // The token in the query serves a browser that cannot set headers.
    const std::string token = bearer.substr(bearer.rfind(' ') + 1);
    EXPECT_EQ(front.curl(front.to("content", report, {"--url-query", "token=" + token})).output, "200");
}

TEST(FileEndpointsCurl, StrangersAndPathsOutsideTheRootsAreTurnedAway) {
    CurlFront front;
    const std::string bearer = "Authorization: Bearer " + front.pairedToken();
    test::writeFile(front.files / "note.txt", "mine");
    test::writeFile(front.folder / "outside" / "secret.txt", "secret");
    // By its name this link lies inside the root; following it leads out, so a check on the text
    // of the path alone would let it pass.
    fs::create_symlink(front.folder / "outside", front.files / "away");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string status;
        std::string body;
    };
    // The cases share one front and run in order. Those that expect 403, 404 or 405 carry a valid
    // token, which shows that the refusal is about the path or the request and not about access.
    // The last one is built by hand, since it names no path.
    const std::vector<Case> cases{
        {"no token", front.to("content", front.files / "note.txt"), "401",
         "짝지은 기기만 파일을 볼 수 있어요"},
        {"a wrong token",
         front.to("content", front.files / "note.txt",
                  {"-H", "Authorization: Bearer " + std::string(43, 'A')}),
         "401", "짝지은 기기만 파일을 볼 수 있어요"},
        {"no token, writing",
         front.to("content", front.files / "note.txt", {"-X", "PUT", "--data-binary", "x"}), "401",
         "짝지은 기기만 파일을 볼 수 있어요"},
        {"outside", front.to("content", front.folder / "outside" / "secret.txt", {"-H", bearer}), "403",
         "허용한 폴더 밖이에요"},
        {"through a link", front.to("content", front.files / "away" / "secret.txt", {"-H", bearer}), "403",
         "허용한 폴더 밖이에요"},
        {"writing outside",
         front.to("content", front.folder / "outside" / "secret.txt",
                  {"-X", "PUT", "-H", bearer, "--data-binary", "x"}),
         "403", "허용한 폴더 밖이에요"},
        {"a folder outside", front.to("folder", front.files / "away" / "made", {"-X", "POST", "-H", bearer}),
         "403", "허용한 폴더 밖이에요"},
        {"deleting", front.to("content", front.files / "note.txt", {"-X", "DELETE", "-H", bearer}), "405",
         "지원하지 않는 요청이에요"},
        {"another endpoint", {"-H", bearer, front.base + "/api/files/list"}, "404", "없는 API예요"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(front.curl(c.arguments).output, c.status);
        EXPECT_EQ(front.body(), c.body);
    }
    // A status alone would not show that a refused write or folder left the disk alone.
    EXPECT_EQ(test::readFile(front.files / "note.txt"), "mine");
    EXPECT_EQ(test::readFile(front.folder / "outside" / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(front.folder / "outside" / "made"));
}

TEST(FileEndpointsCurl, UploadsUpToTheServersBodyLimit) {
    CurlFront front;
    const std::string bearer = "Authorization: Bearer " + front.pairedToken();
    const fs::path target = front.files / "big.bin";
    // Exactly the largest body the server takes; the other upload is one byte longer, so the two
    // pin the limit from both sides.
    const std::string limit = noise(HTTPRequestParser::maxBodyBytes);
    test::writeFile(front.folder / "limit", limit);
    test::writeFile(front.folder / "over", limit + "!");

    auto put = [&](const char* name) {
        return front
            .curl(
                front.to("content", target,
                         {"-X", "PUT", "-H", bearer, "--data-binary", "@" + (front.folder / name).string()}))
            .output;
    };
    EXPECT_EQ(put("limit"), "204");
    EXPECT_EQ(test::readFile(target), limit);
    // Refused by the server before the body is read; the file stays as it was.
    EXPECT_EQ(put("over"), "400");
    EXPECT_EQ(front.body(), "잘못된 요청");
    EXPECT_EQ(test::readFile(target), limit);
}

} // namespace vantle::FileEndpointsCurlTests
