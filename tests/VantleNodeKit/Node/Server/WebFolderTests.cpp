#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/FileService.h"
#include "VantleNodeKit/Node/Server/SentBody.h"
#include "VantleNodeKit/Node/Server/WebFolder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace vantle::WebFolderTests {

namespace {

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A web folder with a secret beside it, inside a folder named "assets" so that only the path inside
// the web folder decides what browsers may keep.
struct Site {
    test::TemporaryFolder folder;
    std::filesystem::path root = folder / "assets" / "web";

    Site() {
        write(root / "index.html", "<app>");
        write(root / "app.js", "js");
        write(root / "assets" / "x.js", "asset");
        write(root / "manifest.webmanifest", "{}");
        write(root / "icon.png", "png");
        write(root / "notes.txt", "text");
        std::filesystem::create_directories(root / "sub");
        write(folder / "assets" / "secret.txt", "secret");
    }
};

struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
    const char* type;
    const char* cache;
};

} // namespace

TEST(WebFolder, ServesOnlyFilesInsideTheFolderAndTheAppForItsOwnRoutes) {
    Site site;
    const WebFolder web(site.root / "sub" / "..");
    const char* html = "text/html; charset=utf-8";
    const char* fresh = "no-cache";
    const char* kept = "public, max-age=31536000, immutable";
    const std::vector<Case> cases{
        {"GET", "/", 200, "<app>", html, fresh},
        {"GET", "/settings", 200, "<app>", html, fresh},
        {"GET", "/deep/route/x", 200, "<app>", html, fresh},
        {"GET", "/assets", 200, "<app>", html, fresh},
        {"GET", "/sub/", 200, "<app>", html, fresh},
        {"GET", "/app.js", 200, "js", "text/javascript; charset=utf-8", fresh},
        {"HEAD", "/app.js", 200, "", "text/javascript; charset=utf-8", fresh},
        {"GET", "/assets/x.js", 200, "asset", "text/javascript; charset=utf-8", kept},
        {"GET", "///assets//x.js", 200, "asset", "text/javascript; charset=utf-8", kept},
        {"GET", "/manifest.webmanifest", 200, "{}", "application/manifest+json", fresh},
        {"GET", "/icon.png", 200, "png", "image/png", fresh},
        {"GET", "/notes.txt", 200, "text", "text/plain; charset=utf-8", fresh},
        {"GET", "/missing.js", 404, "없는 파일이에요", nullptr, nullptr},
        {"GET", "/../secret.txt", 404, "없는 파일이에요", nullptr, nullptr},
        {"GET", "/a/../../x", 404, "없는 파일이에요", nullptr, nullptr},
        {"GET", "/assets/../../secret.txt", 404, "없는 파일이에요", nullptr, nullptr},
        {"GET", "/..", 404, "없는 파일이에요", nullptr, nullptr},
        {"GET", "///", 404, "없는 파일이에요", nullptr, nullptr},
        {"GET", "/..\\secret.txt", 404, "없는 파일이에요", nullptr, nullptr},
        {"GET", "/c:/secret", 404, "없는 파일이에요", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const auto answer = web.answer(c.method, c.path);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        if (c.type) {
            EXPECT_EQ(answer.headers.at("Content-Type"), c.type);
            EXPECT_EQ(answer.headers.at("Cache-Control"), c.cache);
        }
    }
}

// "." and ".." are resolved on the request path's text as on the joined path: a name may climb above
// the folder and come back into it, and is served only where it lands inside; a folder beside it whose
// name begins with the folder's own is outside, and names that only look like dots are names.
TEST(WebFolder, ResolvesDotsInTheRequestPathWithoutLeavingTheFolder) {
    Site site;
    write(site.root.parent_path() / "web-old" / "app.js", "old");
    write(site.root.parent_path() / "webapp.js", "beside");
    // As many ".." as the folder lies deep: the request climbs to the root (the drive's, on Windows: a
    // colon in a request path is refused, so the way back down names no drive).
    const std::filesystem::path below = site.root.relative_path();
    std::string fromTheTop;
    for (auto name = below.begin(); name != below.end(); ++name)
        fromTheTop += "/..";
    const WebFolder web(site.root);
    const std::vector<std::pair<std::string, const char*>> table{
        {"/./app.js", "js"},
        {"//app.js", "js"},
        {"/sub/../app.js", "js"},
        {"/sub//..//app.js", "js"},
        {"/a/b/../../app.js", "js"},
        {"/app.js/", "js"},
        {"/app.js/.", "js"},
        {"/assets/./x.js", "asset"},
        {"/../web/app.js", "js"},
        {"/a/../../web/app.js", "js"},
        {"/../web-old/../web/app.js", "js"},
        {fromTheTop + "/../" + below.generic_string() + "/app.js", "js"},
        {"/%2e%2e", "<app>"},
        {"/sub/...", "<app>"},
        {"/../web-old/app.js", nullptr},
        {"/../web-old", nullptr},
        {"/../webapp.js", nullptr},
        {"/../web", nullptr},
        {"/../web/", nullptr},
        {"/.", nullptr},
        {"/sub/..", nullptr},
        {"/sub/../", nullptr},
        {"/%2e%2e/secret.txt", nullptr},
        {"/..%2fsecret.txt", nullptr},
        {"/.../app.js", nullptr},
        {"/. ./app.js", nullptr},
        {fromTheTop + "/../etc/hostname", nullptr},
    };
    for (const auto& [path, body] : table) {
        SCOPED_TRACE(path);
        const auto answer = web.answer("GET", path);
        EXPECT_EQ(answer.status, body ? 200 : 404);
        EXPECT_EQ(answer.body, body ? body : "없는 파일이에요");
    }
}

TEST(WebFolder, FollowsLinksOnlyWhileTheyStayInsideTheFolder) {
    Site site;
    write(site.folder / "outside" / "passwd", "root:x:0:0");
    std::filesystem::create_directory_symlink(site.folder / "outside", site.root / "x");
    std::filesystem::create_symlink(site.folder / "assets" / "secret.txt", site.root / "secret.txt");
    std::filesystem::create_symlink(site.folder / "outside" / "passwd", site.root / "passwd");
    std::filesystem::create_directory_symlink("..", site.root / "up");
    std::filesystem::create_symlink("assets/x.js", site.root / "latest.js");
    std::filesystem::create_directory_symlink("assets", site.root / "current");
    // The folder given may itself be a link: what counts is where its files really are.
    std::filesystem::create_directory_symlink(site.root, site.folder / "served");

    for (const auto& given : {site.root, site.folder / "served"}) {
        const WebFolder web(given);
        const std::vector<std::pair<const char*, const char*>> table{
            {"/x/passwd", nullptr},      {"/secret.txt", nullptr}, {"/passwd", nullptr},
            {"/up/secret.txt", nullptr}, {"/up/web/app.js", "js"}, {"/latest.js", "asset"},
            {"/current/x.js", "asset"},  {"/app.js", "js"},
        };
        for (const auto& [path, body] : table) {
            SCOPED_TRACE(given.string() + " " + path);
            const auto answer = web.answer("GET", path);
            EXPECT_EQ(answer.status, body ? 200 : 404);
            EXPECT_EQ(answer.body, body ? body : "없는 파일이에요");
        }
    }
}

TEST(WebFolder, AnIndexThatLeadsOutOfTheFolderIsNotServed) {
    Site site;
    std::filesystem::remove(site.root / "index.html");
    std::filesystem::create_symlink(site.folder / "assets" / "secret.txt", site.root / "index.html");
    const WebFolder web(site.root);
    EXPECT_EQ(web.answer("GET", "/").status, 404);
    EXPECT_EQ(web.answer("GET", "/settings").status, 404);
}

// The folder is judged as it is at each request: a link to it turned elsewhere serves the new place,
// and a folder put in the old one's place is served without the old one's files.
TEST(WebFolder, JudgesAFolderReplacedWhileServingAsItIsNow) {
    Site site;
    write(site.folder / "next" / "app.js", "next");
    std::filesystem::create_directory_symlink(site.root, site.folder / "served");
    const WebFolder linked(site.folder / "served");
    const WebFolder direct(site.root);
    EXPECT_EQ(linked.answer("GET", "/app.js").body, "js");

    std::filesystem::remove(site.folder / "served");
    std::filesystem::create_directory_symlink(site.folder / "next", site.folder / "served");
    EXPECT_EQ(linked.answer("GET", "/app.js").body, "next");

    std::filesystem::rename(site.root, site.folder / "old");
    std::filesystem::create_directory_symlink(site.folder / "next", site.root);
    EXPECT_EQ(direct.answer("GET", "/app.js").body, "next");
    EXPECT_EQ(direct.answer("GET", "/notes.txt").status, 404);
}

// The bytes served are those of the file that was judged: a link out of the folder put at its path
// after it was opened is not followed.
TEST(WebFolder, ReadsTheFileItJudgedNotOneSwappedInAtItsPath) {
    Site site;
    const auto secret = site.folder / "assets" / "secret.txt";
    const WebFolder web(
        site.root, [&](const RegularFile& file) -> std::expected<std::optional<std::string>, SystemError> {
            std::filesystem::remove(site.root / "app.js");
            std::filesystem::create_symlink(secret, site.root / "app.js");
            return file.read();
        });
    const auto swapped = web.answerFromMemory("GET", "/app.js");
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->status, 200);
    EXPECT_EQ(swapped->body, "js");
    EXPECT_EQ(web.answer("GET", "/app.js").status, 404);
}

// A file larger than one piece is never read whole: it is sent from the file that was judged, a piece at a
// time as its reader takes them, and never at once, where reading would hold up other requests. One of
// exactly a piece is still read whole.
TEST(WebFolder, SendsAFileLargerThanAPieceFromTheFileItJudged) {
    Site site;
    const std::string large(WebFolder::wholeUpTo + 1, 'L');
    const std::string piece(WebFolder::wholeUpTo, 'p');
    write(site.root / "big.js", large);
    write(site.root / "piece.js", piece);
    write(site.root / "empty.js", "");
    const WebFolder web(site.root);

    EXPECT_FALSE(web.answerFromMemory("GET", "/big.js"));
    EXPECT_FALSE(web.answerFromMemory("HEAD", "/big.js"));
    const auto head = web.answer("HEAD", "/big.js");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.bodySize(), 0u);
    const std::vector<std::pair<const char*, std::string>> whole{{"/piece.js", piece}, {"/empty.js", ""}};
    for (const auto& [path, bytes] : whole) {
        SCOPED_TRACE(path);
        const auto answer = web.answer("GET", path);
        EXPECT_EQ(answer.file, nullptr);
        EXPECT_EQ(answer.body, bytes);
    }

    const auto answer = web.answer("GET", "/big.js");
    ASSERT_NE(answer.file, nullptr);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers.at("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(answer.bodySize(), large.size());
    // A link out of the folder put at its path once it was judged is not what goes out.
    std::filesystem::remove(site.root / "big.js");
    std::filesystem::create_symlink(site.folder / "assets" / "secret.txt", site.root / "big.js");
    EXPECT_EQ(test::sentBody(answer), large);
}

TEST(WebFolder, RefusesAPathWithANulByte) {
    Site site;
    const WebFolder web(site.root);
    EXPECT_EQ(web.answer("GET", std::string("/app.js\0.html", 13)).status, 404);
}

// Bytes in memory give the answer that reads the disk, bytes not in memory give none yet, and a file
// that cannot be read is missing either way; a path that names no file is refused without its bytes.
TEST(WebFolder, AnswersFromMemoryAsFromTheDiskOrNotYet) {
    Site site;
    using Read = std::expected<std::optional<std::string>, SystemError>;
    const WebFolder disk(site.root);
    const WebFolder inMemory(site.root, [](const RegularFile& file) -> Read { return file.read(); });
    const WebFolder notInMemory(site.root, [](const RegularFile&) -> Read { return std::nullopt; });
    const WebFolder failing(site.root, [](const RegularFile&) -> Read {
        return std::unexpected(SystemError::ofKind("read", std::errc::io_error));
    });
    const std::vector<std::pair<const char*, const char*>> requests{
        {"GET", "/"},
        {"GET", "/settings"},
        {"GET", "/app.js"},
        {"HEAD", "/app.js"},
        {"GET", "/assets/x.js"},
        {"GET", "/missing.js"},
        {"GET", "/../secret.txt"},
    };
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(std::string(method) + " " + path);
        const HTTPServerResponse answer = disk.answer(method, path);
        const bool found = answer.status == 200;
        EXPECT_EQ(inMemory.answerFromMemory(method, path), answer);
        EXPECT_EQ(notInMemory.answerFromMemory(method, path), found ? std::nullopt : std::optional(answer));
        EXPECT_EQ(failing.answerFromMemory(method, path), HTTPServerResponse::text("없는 파일이에요", 404));
    }
}

TEST(WebFolder, FindsTheBundledFolderBesideTheExecutableOrInTheBundle) {
    test::TemporaryFolder folder;
    const auto executable = folder / "bin" / "vantle-node";
    EXPECT_FALSE(WebFolder::bundledWebDirectory(std::nullopt));
    EXPECT_FALSE(WebFolder::bundledWebDirectory(executable));

    write(folder / "Resources" / "web" / "index.html", "bundle");
    EXPECT_EQ(WebFolder::bundledWebDirectory(executable), folder / "Resources" / "web");
    // A folder without the app does not count.
    std::filesystem::create_directories(folder / "bin" / "web");
    EXPECT_EQ(WebFolder::bundledWebDirectory(executable), folder / "Resources" / "web");
    write(folder / "bin" / "web" / "index.html", "beside");
    EXPECT_EQ(WebFolder::bundledWebDirectory(executable), folder / "bin" / "web");
}

TEST(WebFolder, TypesByExtensionInAnyCase) {
    EXPECT_EQ(WebFolder::webType("MJS"), "text/javascript; charset=utf-8");
    EXPECT_EQ(WebFolder::webType("json"), "application/manifest+json");
    EXPECT_EQ(WebFolder::webType("Wasm"), "application/wasm");
    EXPECT_EQ(WebFolder::webType("woff2"), "font/woff2");
    EXPECT_EQ(WebFolder::webType("txt"), FileService::contentType("a.txt"));
}

} // namespace vantle::WebFolderTests
