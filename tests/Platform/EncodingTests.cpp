/*
 * Checks digests, Base64, random values, constant-time comparison and UUIDs against fixed vectors
 * where the output is determined, and against length, alphabet and distinctness where it is
 * random. The tests share no state and may run in any order. Decoding and parsing answer a refusal
 * with an empty optional, which keeps a refused text apart from one that decodes to nothing.
 */
#include "Platform/Base64.h"
#include "Platform/ConstantTime.h"
#include "Platform/Digest.h"
#include "Platform/Random.h"
#include "Platform/UUID.h"

#include <gtest/gtest.h>
#include <set>

namespace vantle::EncodingTests {

TEST(Digest, KnownVectors) {
    EXPECT_EQ(Digest::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Digest::sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // The WebSocket handshake example: accept value of "dGhlIHNhbXBsZSBub25jZQ==".
    auto accept = Digest::sha1("dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    // The digest comes as 20 raw bytes, not hex. The view takes its size explicitly, so a zero
    // byte inside would not cut it short.
    EXPECT_EQ(Base64::encode(std::string_view(reinterpret_cast<const char*>(accept.data()), accept.size())),
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(Base64, EncodesAndDecodesEveryTailLength) {
    // Lengths 0 to 4 meet each remainder modulo 3: one byte left over ends in "==", two in "=".
    // The last case gives the 6-bit groups 63, 63 and 56, hence "//4=".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64::encode(bytes), text);
        EXPECT_EQ(Base64::decode(text), bytes);
    }
    EXPECT_EQ(Base64::encodeURL("\xff\xfe"), "__4");
}

TEST(Base64, RefusesTextThatIsNotCanonical) {
    // "Zh==" would yield the same byte as "Zg==": 'h' is 33, whose low four bits are dropped but
    // not zero. Accepting it would give one value two spellings.
    for (const char* text : {"Zg=", "Zh==", "Z===", "Zm9v!A==", "Zm=v", "__4="}) {
        EXPECT_EQ(Base64::decode(text), std::nullopt) << text;
    }
}

TEST(Random, TokensAndSecretsHaveTheirShapes) {
    std::string token = Random::token();
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    std::string secret = Random::secretHex();
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(Random::token(), token);
    for (int i = 0; i < 100; ++i) {
        EXPECT_LT(Random::below(3), 3u);
    }
}

TEST(ConstantTime, ComparesWholeContents) {
    EXPECT_TRUE(ConstantTime::equal("", ""));
    EXPECT_TRUE(ConstantTime::equal("secret", "secret"));
    EXPECT_FALSE(ConstantTime::equal("secret", "secreT"));
    EXPECT_FALSE(ConstantTime::equal("secret", "secret2"));
    EXPECT_FALSE(ConstantTime::equal(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

TEST(UUID, ParsesEitherCaseAndPrintsBoth) {
    auto id = UUID::parse("0f8fad5b-D9CB-469f-a165-70867728950e");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->upper(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(id->lower(), "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(UUID::parse(id->lower()), id);
    for (const char* bad :
         {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bxd9cb-469f-a165-70867728950e",
          "0f8fad5b-d9cb-469f-a165-70867728950g", "{0f8fad5b-d9cb-469f-a165-70867728950}"}) {
        EXPECT_EQ(UUID::parse(bad), std::nullopt) << bad;
    }
}

TEST(UUID, RandomIdentifiersAreVersion4AndDistinct) {
    std::set<UUID> seen;
    for (int i = 0; i < 64; ++i) {
        UUID id = UUID::random();
        // The third group starts at index 8+1+4+1 = 14 with the version digit. The fourth starts
        // at 19, where the variant bits 10xx leave only 8, 9, a or b.
        EXPECT_EQ(id.lower()[14], '4');
        EXPECT_NE(std::string("89ab").find(id.lower()[19]), std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

} // namespace vantle::EncodingTests
