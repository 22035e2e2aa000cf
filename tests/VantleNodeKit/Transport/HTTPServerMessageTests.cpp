/*
 * Checks how a response becomes the bytes of an HTTP/1.1 answer and how a raw request becomes the
 * decoded one that handlers see, with no server or socket involved. On the way out, responses are
 * built by hand or by text() and json(), and serialized() and serializeInto() must agree byte for
 * byte. On the way in, Request::from() splits the target into path and query and decodes both,
 * leaving what cannot be decoded as it was sent.
 */
#include "Platform/JSONText.h"
#include "VantleNodeKit/Transport/HTTPServer.h"

#include <cmath>
#include <gtest/gtest.h>

namespace vantle::HTTPServerMessageTests {

// The given Content-Length of 99 is dropped and the real 4 is written last, so the framing matches
// the body whatever the handler set. A given Connection header stays, but the closing one follows
// it. Headers sort by byte, which puts X-Name before b-Lower, and 201 has no phrase of its own, so
// it reads Error.
TEST(HTTPServerResponse, SerializesSortedHeadersWithTheRealLength) {
    HTTPServer::Response response;
    response.status = 201;
    response.headers = {{"b-Lower", "2"},
                        {"Content-Length", "99"},
                        {"A", "1"},
                        {"Connection", "keep-alive"},
                        {"X-Name", "a\r\nSet-Cookie: x"}};
    response.body = "body";
    EXPECT_EQ(response.serialized(), "HTTP/1.1 201 Error\r\nA: 1\r\nConnection: keep-alive\r\n"
                                     "X-Name: aSet-Cookie: x\r\nb-Lower: 2\r\n"
                                     "Content-Length: 4\r\nConnection: close\r\n\r\nbody");
}

// Written into a room, the bytes are those serialized() gives, line breaks in headers dropped alike;
// a room short by as little as a byte, in the head or in the body, takes none of them.
TEST(HTTPServerResponse, WritesIntoARoomTheSameBytesWhenAllFit) {
    HTTPServer::Response response;
    response.headers = {{"X-Name", "a\r\nSet-Cookie: x"}, {"Content-Length", "99"}};
    response.body = std::string(300, 'b');
    const std::string wire = response.serialized();
    const std::size_t head = wire.size() - response.body.size();
    // The first four sizes must be refused: head has room for all the headers but none of the 300
    // body bytes, and wire.size() - 1 lacks only the last byte.
    for (const std::size_t size : {std::size_t(0), head - 1, head, wire.size() - 1, wire.size(),
                                   wire.size() + 1, std::size_t(16 * 1024)}) {
        SCOPED_TRACE(size);
        std::string room(size, '\0');
        const auto written = response.serializeInto(room);
        if (size < wire.size()) {
            EXPECT_FALSE(written);
        } else {
            ASSERT_TRUE(written);
            // The room may be longer than the answer, so only the count handed back marks where
            // the answer ends.
            EXPECT_EQ(room.substr(0, *written), wire);
        }
    }
}

TEST(HTTPServerResponse, ReasonPhrases) {
    // Codes without a phrase of their own, here 418 and 302, read Error, while 500 and 503 share
    // Server Error.
    const std::pair<int, std::string_view> cases[] = {
        {101, "Switching Protocols"}, {200, "OK"},           {204, "No Content"},
        {206, "Partial Content"},     {304, "Not Modified"}, {400, "Bad Request"},
        {401, "Unauthorized"},        {403, "Forbidden"},    {404, "Not Found"},
        {405, "Method Not Allowed"},  {409, "Conflict"},     {413, "Payload Too Large"},
        {429, "Too Many Requests"},   {418, "Error"},        {302, "Error"},
        {500, "Server Error"},        {503, "Server Error"},
    };
    for (const auto& [status, phrase] : cases) {
        EXPECT_EQ(HTTPServer::Response::reasonPhrase(status), phrase) << status;
    }
}

TEST(HTTPServerResponse, MakersSetTypeAndBody) {
    auto text = HTTPServer::Response::text("없는 경로예요", 404);
    EXPECT_EQ(text.status, 404);
    EXPECT_EQ(text.headers.at("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(text.body, "없는 경로예요");

    auto json = HTTPServer::Response::json({{"port", 7780}, {"path", "/a/b"}});
    EXPECT_EQ(json.headers.at("Content-Type"), "application/json");
    EXPECT_EQ(JSONText::parse(json.body).value(), (nlohmann::json{{"port", 7780}, {"path", "/a/b"}}));

    // NaN has no JSON form, so the body is left empty, yet the status asked for is kept.
    auto unwritable = HTTPServer::Response::json({{"x", std::nan("")}}, 409);
    EXPECT_EQ(unwritable.status, 409);
    EXPECT_EQ(unwritable.body, "");
}

TEST(HTTPServerRequest, SplitsAndDecodesTheTarget) {
    using Fields = HTTPServer::Request::Fields;
    struct Case {
        std::string target;
        std::string path;
        Fields query;
    };
    // In the /q case the plus becomes a space although %zz stays, the second k replaces the first,
    // the empty field between the two ampersands is skipped and flag gets an empty value. The path
    // ending in %00 is expected with its length, 6, because a plain literal would stop at the NUL.
    const Case cases[] = {
        {"/api/info", "/api/info", {}},
        {"/a%20b/%ED%95%9C?x=1#frag", "/a b/한", {{"x", "1"}}},
        {"/api/files?path=C%3A%5CUsers%5C%EB%82%98&name=a+b%2Bc",
         "/api/files",
         {{"path", "C:\\Users\\나"}, {"name", "a b+c"}}},
        {"/q?bad=%zz+x&k=1&k=2&&flag", "/q", {{"bad", "%zz x"}, {"k", "2"}, {"flag", ""}}},
        {"/p?=v&empty=", "/p", {{"", "v"}, {"empty", ""}}},
        {"/broken%zz/%FF?x=1", "/broken%zz/%FF", {{"x", "1"}}}, // undecodable paths stay as sent
        {"/%2e%2e/%2F%00", std::string("/..//\0", 6), {}},
        {"http://host:80/abs?x=1", "/abs", {{"x", "1"}}},
        {"//api///info?x=1", "//api///info", {{"x", "1"}}}, // a path, not an authority
        {"/with space?x=1", "/with space?x=1", {}}, // not a URL: the raw target, no query
        {"/\xED\x95\x9C", "/\xED\x95\x9C", {}},
        {"/a|b", "/a|b", {}},
    };
    for (const Case& c : cases) {
        HTTPRequest raw;
        raw.method = "GET";
        raw.path = c.target;
        raw.headers["host"] = "h";
        raw.body = "b";
        auto request = HTTPServer::Request::from(raw);
        EXPECT_EQ(request.path, c.path) << c.target;
        EXPECT_EQ(request.query, c.query) << c.target;
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.at("host"), "h");
        EXPECT_EQ(request.body, "b");
    }
}

} // namespace vantle::HTTPServerMessageTests
