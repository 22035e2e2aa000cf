#include "VantleNodeKit/Transport/HTTPRequestParser.h"
#include "VantleNodeKit/Transport/HTTPHeadText.h"

#include <gtest/gtest.h>

namespace vantle::HTTPRequestParserTests {
namespace {

using Status = HTTPRequestParser::Status;

HTTPRequestParser::Result parse(const std::string& bytes) {
    return HTTPRequestParser::parse(bytes);
}

std::string withContentLength(const std::string& value) {
    return "POST /x HTTP/1.1\r\nContent-Length: " + value + "\r\n\r\n";
}

} // namespace

TEST(HTTPRequestParser, SplitsACompleteRequest) {
    auto result = parse("POST  /hook/abc?x=1   HTTP/1.1\r\nHost: h\r\n  X-Token:  secret \t\r\n"
                        "no colon here\r\nContent-Length: 5\r\n\r\nhello, and more");
    ASSERT_EQ(result.status, Status::complete);
    EXPECT_EQ(result.request.method, "POST");
    EXPECT_EQ(result.request.path, "/hook/abc?x=1");
    EXPECT_EQ(result.request.headers.at("x-token"), "secret");
    EXPECT_EQ(result.request.headers.size(), 3u);
    EXPECT_EQ(result.request.body, "hello");
}

TEST(HTTPRequestParser, ReadsHeadersLeniently) {
    struct Case {
        std::string line;
        std::string name;
        std::string value;
    };
    const Case cases[] = {
        {"Host:x", "host", "x"},
        {"  Host:  x  ", "host", "x"},
        {"X-A:\xC2\xA0value\xE3\x80\x80", "x-a", "value"}, // Unicode spaces are trimmed
        {"X-Empty:", "x-empty", ""},
        {": value", "", "value"},
        {"X-Colon: a:b", "x-colon", "a:b"},
    };
    for (const Case& c : cases) {
        auto result = parse("GET / HTTP/1.1\r\n" + c.line + "\r\n\r\n");
        ASSERT_EQ(result.status, Status::complete) << c.line;
        ASSERT_TRUE(result.request.headers.contains(c.name)) << c.line;
        EXPECT_EQ(result.request.headers.at(c.name), c.value) << c.line;
    }
    auto repeated = parse("GET / HTTP/1.1\r\nX-A: first\r\nx-a: second\r\n\r\n");
    EXPECT_EQ(repeated.request.headers.at("x-a"), "second");
}

// White space between a name and its colon is refused, not trimmed: a reader in front of the node that
// kept it in the name would frame the body by another length, or by none.
TEST(HTTPRequestParser, RefusesWhiteSpaceBeforeTheColon) {
    const std::string lines[] = {
        "Content-Length : 14",
        "Transfer-Encoding : chunked",
        "Content-Length\t: 14",
        "X-Any  : value",
        "Host \t: x",
    };
    for (const std::string& line : lines) {
        EXPECT_EQ(parse("POST / HTTP/1.1\r\n" + line + "\r\n\r\n").status, Status::invalid) << line;
    }
    // Space inside a value, after the colon or before the name is no such thing.
    auto spaced = parse("POST / HTTP/1.1\r\nX-A:  b : c\r\n Content-Length:\t2\r\n\r\nok");
    ASSERT_EQ(spaced.status, Status::complete);
    EXPECT_EQ(spaced.request.headers.at("x-a"), "b : c");
    EXPECT_EQ(spaced.request.body, "ok");
}

// However a head arrives, the search for its end goes on where it stopped, and finds the same end as a
// search of the whole: the blank line may arrive split across any two pieces. The look for the end
// alone, without reading the head, ends at the same piece.
TEST(HTTPRequestParser, HeadSearchKeptAcrossPiecesFindsTheSameHead) {
    const std::string request = "POST /p HTTP/1.1\r\nA: 1\r\n\r\nB: not a header\r\n\r\n";
    const std::size_t headSize = request.find("\r\n\r\n") + 4;
    for (std::size_t piece = 1; piece <= 7; ++piece) {
        HTTPRequestParser::HeadSearch search;
        HTTPRequestParser::HeadSearch endSearch;
        HTTPRequestParser::HeadResult result;
        std::size_t given = 0;
        while (result.status == Status::incomplete && given < request.size()) {
            given = std::min(given + piece, request.size());
            const std::string_view arrived = std::string_view(request).substr(0, given);
            result = HTTPRequestParser::parseHead(arrived, search);
            EXPECT_EQ(HTTPRequestParser::headEnded(arrived, endSearch), result.status != Status::incomplete)
                << piece << " " << given;
        }
        ASSERT_EQ(result.status, Status::complete) << piece;
        EXPECT_EQ(result.head.size, headSize) << piece;
        EXPECT_EQ(result.head.request.headers, HTTPHeadText::Headers({{"a", "1"}})) << piece;
    }
    // Past the head limit without a blank line, the kept search refuses as the whole one does.
    HTTPRequestParser::HeadSearch search;
    const std::string noEnd(HTTPRequestParser::maxHeaderBytes + 1, 'a');
    EXPECT_EQ(HTTPRequestParser::parseHead(std::string_view(noEnd).substr(0, 100), search).status,
              Status::incomplete);
    EXPECT_EQ(HTTPRequestParser::parseHead(noEnd, search).status, Status::invalid);
    HTTPRequestParser::HeadSearch endSearch;
    EXPECT_FALSE(HTTPRequestParser::headEnded(std::string_view(noEnd).substr(0, 100), endSearch));
    EXPECT_TRUE(HTTPRequestParser::headEnded(noEnd, endSearch));
}

TEST(HTTPRequestParser, HeadLimitAppliesOnlyUntilTheBlankLine) {
    EXPECT_EQ(parse(std::string(16384, 'a')).status, Status::incomplete);
    EXPECT_EQ(parse(std::string(16385, 'a')).status, Status::invalid);
    std::string longHead = "GET / HTTP/1.1\r\nX-Long: " + std::string(20000, 'v') + "\r\n\r\n";
    EXPECT_EQ(parse(longHead).status, Status::complete);
}

TEST(HTTPRequestParser, RefusesBadRequestLinesAndHeads) {
    const std::string cases[] = {
        "GET /\r\n\r\n",
        "GET / HTTP/1.1 extra\r\n\r\n",
        "GET / HTTP/1.1\nHost: x\r\n\r\n", // a bare LF is no line break
        "GET /\xC3\x28 HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nX: \xED\xA0\x80\r\n\r\n",
    };
    for (const std::string& bytes : cases) {
        EXPECT_EQ(parse(bytes).status, Status::invalid) << testing::PrintToString(bytes);
    }
}

TEST(HTTPRequestParser, ContentLengthDecidesTheBody) {
    struct Case {
        std::string value;
        Status status;
    };
    const Case cases[] = {
        {"+5", Status::incomplete},       {"-1", Status::invalid},
        {"x", Status::invalid},           {"", Status::invalid},
        {"5 5", Status::invalid},         {"33554433", Status::invalid},
        {"33554432", Status::incomplete}, {"99999999999999999999", Status::invalid},
        {"0", Status::complete},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(withContentLength(c.value)).status, c.status) << c.value;
    }
    EXPECT_EQ(parse(withContentLength("+5") + "12345").request.body, "12345");
    EXPECT_EQ(parse(withContentLength("3") + "12").status, Status::incomplete);
    auto chunked = parse("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.status, Status::complete);
    EXPECT_EQ(chunked.request.body, "");
}

TEST(HTTPRequestParser, HeadReportsWhereTheBodyBegins) {
    std::string head = "PUT /f HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    auto result = HTTPRequestParser::parseHead(head + "12");
    ASSERT_EQ(result.status, Status::complete);
    EXPECT_EQ(result.head.size, head.size());
    EXPECT_EQ(result.head.contentLength, 10u);
    EXPECT_EQ(result.head.request.method, "PUT");
}

// Only "chunked" alone frames a body by itself; with a length beside it, or another coding, two
// readers of the request could disagree on where the body ends.
TEST(HTTPRequestParser, TransferCodingIsChunkedAloneOrNothing) {
    struct Case {
        std::string headers;
        Status status;
        bool chunked;
    };
    const Case cases[] = {
        {"Transfer-Encoding: chunked\r\n", Status::complete, true},
        {"Transfer-Encoding: Chunked \r\n", Status::complete, true},
        {"Transfer-Encoding: chunked\r\nContent-Length: 0\r\n", Status::invalid, false},
        {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", Status::invalid, false},
        {"Transfer-Encoding: gzip\r\n", Status::invalid, false},
        {"Transfer-Encoding: gzip, chunked\r\n", Status::invalid, false},
        {"Transfer-Encoding: identity\r\n", Status::invalid, false},
        {"Transfer-Encoding:\r\n", Status::invalid, false},
        {"Content-Length: 5\r\n", Status::complete, false},
    };
    for (const Case& c : cases) {
        auto result = HTTPRequestParser::parseHead("POST / HTTP/1.1\r\n" + c.headers + "\r\n");
        EXPECT_EQ(result.status, c.status) << c.headers;
        EXPECT_EQ(result.head.chunked, c.chunked) << c.headers;
    }
}

// A request is its client's last when the client says so: closing after it cannot cut off another.
TEST(HTTPRequestParser, KnowsWhenTheClientSendsNoFurtherRequest) {
    struct Case {
        std::string head;
        bool last;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: close\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: Keep-Alive, CLOSE\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: keep-alive\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: closed\r\n", false},
        {"GET / HTTP/1.1\r\nX-Connection: close\r\n", false},
        {"GET / HTTP/1.0\r\n", true},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive,close\r\n", true},
    };
    for (const Case& c : cases) {
        auto result = HTTPRequestParser::parseHead(c.head + "\r\n");
        ASSERT_EQ(result.status, Status::complete) << c.head;
        EXPECT_EQ(result.head.lastRequest, c.last) << c.head;
    }
}

} // namespace vantle::HTTPRequestParserTests
