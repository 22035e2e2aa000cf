#include "ReferenceDES.h"
#include "VantleNodeKit/Net/VNC/DES.h"

#include <gtest/gtest.h>
#include <random>

namespace vantle::DESTests {
namespace {

std::array<std::uint8_t, 8> fromHex(std::string_view hex) {
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    }
    return bytes;
}

struct Vector {
    const char* key;
    const char* plaintext;
    const char* ciphertext;
};

} // namespace

// Published answers: the worked example that textbooks use, the ECB example of FIPS 81
// ("Now is the time for all "), and entries of the NIST known-answer tables (SP 800-17).
TEST(DES, EncryptsThePublishedVectors) {
    const Vector vectors[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"0123456789ABCDEF", "68652074696D6520", "6A271787AB8883F9"},
        {"0123456789ABCDEF", "666F7220616C6C20", "893D51EC4B563B53"},
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
        // The lowest bit of each key byte is parity and takes no part.
        {"0000000000000000", "8000000000000000", "95F8A5E5DD31D900"},
    };
    for (const Vector& vector : vectors) {
        EXPECT_EQ(DES(fromHex(vector.key)).encrypt(fromHex(vector.plaintext)), fromHex(vector.ciphertext))
            << vector.key << " " << vector.plaintext;
    }
}

TEST(DES, AgreesWithTheSystemLibraryOnRandomKeysAndBlocks) {
    std::mt19937_64 random(20260612);
    for (int round = 0; round < 2000; ++round) {
        DES::Key key;
        DES::Block block;
        for (auto& byte : key) {
            byte = static_cast<std::uint8_t>(random());
        }
        for (auto& byte : block) {
            byte = static_cast<std::uint8_t>(random());
        }
        ASSERT_EQ(DES(key).encrypt(block), test::referenceEncrypt(key, block)) << "round " << round;
    }
}

} // namespace vantle::DESTests
