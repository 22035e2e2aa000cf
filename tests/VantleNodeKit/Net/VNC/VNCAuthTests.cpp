#include "ReferenceDES.h"
#include "VantleNodeKit/Net/VNC/VNCAuth.h"

#include <gtest/gtest.h>

namespace vantle::VNCAuthTests {
namespace {

const std::string challenge = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE\xDC\xBA\x98\x76\x54\x32\x10";

std::string referenceResponse(const DES::Key& key, std::string_view bytes) {
    std::string response;
    for (std::size_t start = 0; start + 8 <= bytes.size(); start += 8) {
        DES::Block block;
        std::copy_n(bytes.begin() + start, 8, block.begin());
        DES::Block encrypted = test::referenceEncrypt(key, block);
        response.append(encrypted.begin(), encrypted.end());
    }
    return response;
}

} // namespace

// VNC servers take the key bits from the least significant end of each password byte:
// "a" is 0x61 = 0110 0001, read backwards 1000 0110 = 0x86. The unreversed key gives an
// answer that servers reject.
TEST(VNCAuth, KeysDESWithThePasswordBytesBitReversed) {
    std::string response = VNCAuth::response(challenge, "a");
    EXPECT_EQ(response, referenceResponse({0x86, 0, 0, 0, 0, 0, 0, 0}, challenge));
    EXPECT_NE(response, referenceResponse({0x61, 0, 0, 0, 0, 0, 0, 0}, challenge));

    // "Pw" = 0x50 0x77 -> 0x0A 0xEE.
    EXPECT_EQ(VNCAuth::response(challenge, "Pw"),
              referenceResponse({0x0A, 0xEE, 0, 0, 0, 0, 0, 0}, challenge));
}

TEST(VNCAuth, UsesOnlyTheFirstEightBytesOfThePassword) {
    EXPECT_EQ(VNCAuth::response(challenge, "abcdefghij"), VNCAuth::response(challenge, "abcdefgh"));
    EXPECT_NE(VNCAuth::response(challenge, "abcdefgh"), VNCAuth::response(challenge, "abcdefgi"));
    // Short passwords are padded with zero bytes.
    EXPECT_EQ(VNCAuth::response(challenge, "ab"),
              VNCAuth::response(challenge, std::string("ab\0\0\0\0\0\0", 8)));
    // The bytes of the UTF-8 encoding count, even where the cut falls inside a character:
    // "비밀번" is 9 bytes, of which the first 8 form the key.
    EXPECT_EQ(VNCAuth::response(challenge, "비밀번"),
              VNCAuth::response(challenge, std::string("비밀번").substr(0, 8)));
    EXPECT_NE(VNCAuth::response(challenge, "비밀번"), VNCAuth::response(challenge, "비밀"));
}

TEST(VNCAuth, EncryptsWholeBlocksOfTheChallengeOnly) {
    struct Case {
        std::size_t challengeLength;
        std::size_t responseLength;
    };
    for (Case each : {Case{0, 0}, Case{7, 0}, Case{8, 8}, Case{12, 8}, Case{16, 16}}) {
        std::string response = VNCAuth::response(challenge.substr(0, each.challengeLength), "secret");
        EXPECT_EQ(response.size(), each.responseLength) << each.challengeLength;
        EXPECT_EQ(response, VNCAuth::response(challenge, "secret").substr(0, each.responseLength));
    }
}

} // namespace vantle::VNCAuthTests
