/*
 * Checks how a node is known on the device network: by the secret that marks its relayed requests,
 * by the peer read from such a request, and by the host name made from its own name.
 * MeshMark::peer joins the first two, turning headers into a MeshPeer or into nothing, and that
 * peer can then stand in as a paired device.
 */
#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Net/MeshName.h"
#include "VantleNodeKit/Net/MeshPeer.h"

#include <gtest/gtest.h>
#include <sstream>

namespace vantle::MeshMarkTests {

namespace {

// Empty text passes as well, so the length has to be checked separately.
bool isLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string upperCased(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(MeshMark, EachMarkHasAFreshSecretOf64LowerCaseHexDigitsThatItsPrintedFormNeverShows) {
    const MeshMark first, second;
    EXPECT_EQ(first.secret().size(), 64u);
    EXPECT_TRUE(isLowerHex(first.secret())) << first.secret();
    EXPECT_NE(first.secret(), second.secret());

    std::ostringstream printed;
    printed << first;
    EXPECT_EQ(printed.str(), "MeshMark(…)");
    EXPECT_EQ(first.description(), "MeshMark(…)");
}

TEST(MeshMark, OnlyTheExactSecretMarksARequestAsRelayed) {
    const MeshMark mark;
    const std::string secret = mark.secret();
    struct Case {
        const char* name;
        HTTPHeadText::Headers headers;
        std::optional<MeshPeer> peer;
    };
    // A right secret without peer headers still gives a peer, just with empty fields, so being
    // relayed is told by the optional and not by the name. The near misses of 63 and 65 characters
    // show that the whole value has to match.
    const Case cases[] = {
        {"mark and peer headers",
         {{"x-vantle-mesh", secret}, {"x-vantle-peer-id", "m-1"}, {"x-vantle-peer-name", "Kim's PC"}},
         MeshPeer{"m-1", "Kim's PC"}},
        {"mark without peer headers", {{"x-vantle-mesh", secret}}, MeshPeer{"", ""}},
        {"no mark", {{"x-vantle-peer-id", "m-1"}, {"x-vantle-peer-name", "Kim's PC"}}, std::nullopt},
        {"another secret",
         {{"x-vantle-mesh", MeshMark().secret()}, {"x-vantle-peer-id", "m-1"}},
         std::nullopt},
        {"the secret in upper case", {{"x-vantle-mesh", upperCased(secret)}}, std::nullopt},
        {"the secret cut short", {{"x-vantle-mesh", secret.substr(0, 63)}}, std::nullopt},
        {"the secret with more after it", {{"x-vantle-mesh", secret + "0"}}, std::nullopt},
        {"an empty mark", {{"x-vantle-mesh", ""}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mark.peer(c.headers), c.peer) << c.name;
}

TEST(MeshMark, AMarkWithoutASecretMatchesNothingNotEvenAnEmptyHeader) {
    // The explicit empty string picks the constructor that takes a secret; a default-built mark
    // would make a fresh one. Plain equality would let an empty header match here.
    const MeshMark empty{std::string()};
    EXPECT_EQ(empty.peer({{"x-vantle-mesh", ""}}), std::nullopt);
}

TEST(MeshPeer, AsADeviceItIsNamedAfterTheMachineHasNoTokenAndANewIdOnEveryRead) {
    const auto now = Pairing::Clock::time_point(std::chrono::seconds(1'800'000'000));
    const MeshPeer named{"m-1", "Kim's PC"};
    const Pairing::Device device = named.device(now);
    EXPECT_EQ(device.name, "Kim's PC");
    EXPECT_EQ(device.tokenHash, "");
    EXPECT_EQ(device.pairedAt, now);
    EXPECT_EQ(device.app, std::nullopt);
    // The id cannot be used to recognise the same peer again.
    EXPECT_NE(named.device(now).id, device.id);

    EXPECT_EQ(MeshPeer{}.device(now).name, "다른 기기");
}

// Runs of other characters become one hyphen, hyphens at the ends go, and at most 63 characters
// stay. When nothing is left, the name is made from the id's first eight hex digits.
TEST(MeshName, HostNameIsADNSLabelMadeFromTheNodeName) {
    const UUID id = *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    const std::string fallback = "vantle-0a1b2c3d";
    const std::string letters70(70, 'x');
    // With "!a" added this becomes 62 letters, a hyphen and an "a". The cut at 63 leaves the
    // hyphen last, so it goes too and 62 remain.
    const std::string letters62(62, 'y');
    struct Case {
        std::string name;
        std::string hostname;
    };
    const Case cases[] = {
        {"Kim's PC", "kim-s-pc"},
        {"  My   Laptop!! ", "my-laptop"},
        {"PC-01", "pc-01"},
        {"노트북 2", "2"},
        {"내 PC 노트북", "pc"},
        {"\u212Aitchen", "kitchen"}, // the Kelvin sign lower-cases to an ASCII k
        {"김철수의 컴퓨터", fallback},
        {"", fallback},
        {"--- !!", fallback},
        {letters70, letters70.substr(0, 63)},
        {letters62 + "!a", letters62},
        {letters62 + "a", letters62 + "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeshName::hostname(c.name, id), c.hostname) << c.name;
}

} // namespace vantle::MeshMarkTests
