/*
 * Tests pairing from the one-time code to the stored device list. A code from issueCode() is
 * traded in pair() for a token, authenticate() finds the device by that token, and issueAppToken()
 * gives a token without a code. The first tests keep devices in memory, and the later ones pass a
 * file and build a second Pairing on it to see what survives. Where time matters, a hand-moved
 * clock is passed in.
 */
#include "Platform/Digest.h"
#include "VantleNodeKit/Net/Pairing.h"

#include "Support/FileMode.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace vantle::PairingTests {

namespace {

using namespace std::chrono_literals;
using Failure = Pairing::Failure;

// A clock the test moves by hand.
struct TestClock {
    // A fixed start, so the time stored in the device file can be compared as an exact number.
    Pairing::Clock::time_point time = Pairing::Clock::time_point(std::chrono::seconds(1'700'000'000));
    // The returned function reads this object at each call, so moving "time" takes effect at once.
    // The clock must outlive the Pairing that uses it, which is why tests declare it first.
    std::function<Pairing::Clock::time_point()> function() {
        return [this] { return time; };
    }
};

} // namespace

TEST(Pairing, CodesAreUsedOnceAndExpire) {
    TestClock clock;
    Pairing pairing(std::nullopt, clock.function());
    // Before any code was issued the answer is noCode, not wrongCode.
    EXPECT_EQ(pairing.pair("123456", "phone").error(), Failure::noCode);

    std::string code = pairing.issueCode();
    EXPECT_EQ(code.size(), 6u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    clock.time += Pairing::codeLifetime;
    // The end of the lifetime is exclusive: a code exactly codeLifetime old has expired. That
    // attempt also discards it, so the next one finds no code.
    EXPECT_EQ(pairing.pair(code, "phone").error(), Failure::expired);
    EXPECT_EQ(pairing.pair(code, "phone").error(), Failure::noCode);

    code = pairing.issueCode();
    // Always differs from the issued code, even if that happens to be all zeros.
    const std::string wrong = code == "000000" ? "000001" : "000000";
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(pairing.pair(wrong, "phone").error(), Failure::wrongCode);
    // Three wrong attempts leave the code usable; the success then uses it up.
    ASSERT_TRUE(pairing.pair(code, "phone").has_value());
    EXPECT_EQ(pairing.pair(code, "phone").error(), Failure::noCode);

    code = pairing.issueCode();
    // Four wrong attempts are again answered with wrongCode, so the three made against the earlier
    // code are not counted on. The fifth reports tooManyAttempts and discards the code, after
    // which even the right one gets noCode.
    for (int attempt = 1; attempt <= 4; ++attempt)
        EXPECT_EQ(pairing.pair(wrong, "phone").error(), Failure::wrongCode);
    EXPECT_EQ(pairing.pair(wrong, "phone").error(), Failure::tooManyAttempts);
    EXPECT_EQ(pairing.pair(code, "phone").error(), Failure::noCode);
}

TEST(Pairing, TokensAuthenticateTheirDeviceUntilRevoked) {
    TestClock clock;
    Pairing pairing(std::nullopt, clock.function());
    const auto phone = pairing.pair(pairing.issueCode(), "  내 휴대폰 \n").value();
    EXPECT_EQ(phone.device.name, "내 휴대폰");
    EXPECT_EQ(phone.device.pairedAt, clock.time);
    // 43 characters of six bits each is the length of 32 bytes in unpadded URL-safe Base64, the
    // alphabet checked next.
    EXPECT_EQ(phone.token.size(), 43u);
    EXPECT_EQ(phone.token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // The device record holds the hash of the token text; the token itself is handed out only in
    // the result of pairing.
    EXPECT_EQ(phone.device.tokenHash, Digest::sha256Hex(phone.token));
    EXPECT_EQ(pairing.authenticate(phone.token), phone.device);
    EXPECT_EQ(pairing.authenticate(""), std::nullopt);
    EXPECT_EQ(pairing.authenticate(phone.token + "x"), std::nullopt);

    pairing.revoke(phone.device.id);
    EXPECT_EQ(pairing.authenticate(phone.token), std::nullopt);
}

TEST(Pairing, NamesAreTrimmedAndCutToSixtyCharacters) {
    Pairing pairing(std::nullopt);
    // A name of nothing but spaces is empty after trimming and gets the default, "device without a
    // name".
    EXPECT_EQ(pairing.pair(pairing.issueCode(), "   ").value().device.name, "이름 없는 기기");
    const std::string seventy(70, 'a');
    EXPECT_EQ(pairing.pair(pairing.issueCode(), seventy).value().device.name, std::string(60, 'a'));
    std::string korean;
    for (int i = 0; i < 70; ++i)
        korean += "가";
    // The limit counts characters, not bytes: "가" takes three bytes in UTF-8, so 60 of them are
    // 180 bytes. A cut at 60 bytes would keep only 20.
    EXPECT_EQ(pairing.pair(pairing.issueCode(), korean).value().device.name.size(), 60u * 3);
}

TEST(Pairing, AnAppHoldsOneToken) {
    Pairing pairing(std::nullopt);
    // A device paired by code, there to show that replacing an app's token leaves it alone.
    const auto paired = pairing.pair(pairing.issueCode(), "phone").value();
    const auto first = pairing.issueAppToken("", "code");
    EXPECT_EQ(first.device.name, "이 PC의 Vantle Code 앱");
    EXPECT_EQ(first.device.app, "code");
    // The same app again under another name: the app, not the name, decides which token is
    // replaced.
    const auto second = pairing.issueAppToken("Code", "code");
    EXPECT_EQ(pairing.authenticate(first.token), std::nullopt);
    EXPECT_EQ(pairing.authenticate(second.token), second.device);
    EXPECT_EQ(pairing.authenticate(paired.token), paired.device);
    // The paired phone and the app's second token; the first one left no entry behind.
    EXPECT_EQ(pairing.devices().size(), 2u);
}

TEST(Pairing, DevicesOutliveTheRunInTheirFile) {
    test::TemporaryFolder folder;
    // The "data" folder does not exist yet, so storing the list has to create it.
    const auto file = folder / "data" / "devices.json";
    TestClock clock;
    Pairing::Issued phone;
    {
        // Gone at the end of this block, so the later Pairing can know the devices only from the
        // file.
        Pairing pairing(file, clock.function());
        phone = pairing.pair(pairing.issueCode(), "phone").value();
        pairing.issueAppToken("app", "code");
    }
    EXPECT_EQ(test::modeOf(file), 0600u);
    const auto text = test::readFile(file);
    EXPECT_EQ(text.find(phone.token), std::string::npos);
    // Times are stored as seconds since the start of 2001 (UTC): 1,700,000,000 minus 978,307,200
    // gives 721,692,800.
    EXPECT_NE(text.find("\"pairedAt\":721692800"), std::string::npos) << text;

    Pairing reloaded(file, clock.function());
    EXPECT_EQ(reloaded.devices().size(), 2u);
    EXPECT_EQ(reloaded.authenticate(phone.token), phone.device);
}

TEST(Pairing, DecodesEntriesOneByOne) {
    // The first two entries decode: an unknown key is ignored, a fractional time is accepted and
    // "app" may be missing. The other three are skipped for a missing hash, an id that is no UUID
    // and a time that is a boolean. The repeated id is no reason to skip an entry.
    const auto decoded = Pairing::decode(
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a","tokenHash":"h","pairedAt":1.5,"extra":1},
            {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"b","tokenHash":"h","pairedAt":0,"app":"x"},
            {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"no hash","pairedAt":0},
            {"id":"not a uuid","name":"c","tokenHash":"h","pairedAt":0},
            {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"d","tokenHash":"h","pairedAt":true}])");
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->devices.size(), 2u);
    EXPECT_EQ(decoded->devices[0].app, std::nullopt);
    EXPECT_EQ(decoded->devices[1].app, "x");
    EXPECT_EQ(decoded->skipped, 3u);
    // Valid JSON, but not a list: the whole decoding fails here, instead of counting a skipped
    // entry.
    EXPECT_FALSE(Pairing::decode("{}").has_value());
    EXPECT_FALSE(Pairing::decode("garbage").has_value());
}

// One entry that does not decode no longer costs every other device, and the file as it was stays for
// the user to look at.
TEST(Pairing, AnUndecodableEntryIsSetAsideNotTheWholeList) {
    test::TemporaryFolder folder;
    const auto file = folder / "devices.json";
    std::string token;
    {
        Pairing pairing(file);
        token = pairing.pair(pairing.issueCode(), "phone").value().token;
    }
    std::string text = test::readFile(file);
    // Inserts before the last character, so this relies on the file ending in the list's closing
    // bracket with nothing after it.
    text.insert(text.size() - 1, R"(,{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"broken"})");
    test::writeFile(file, text);

    Pairing reloaded(file);
    EXPECT_TRUE(reloaded.authenticate(token).has_value());
    bool setAside = false;
    // The name of the copy has a varying end, so only its beginning is matched. Its content must
    // equal the edited text, broken entry included.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        setAside = setAside || (entry.path().filename().string().starts_with("devices.json.broken-") &&
                                test::readFile(entry.path()) == text);
    EXPECT_TRUE(setAside);
    // The file in use was written anew without the broken entry, so the next load has nothing to
    // set aside.
    EXPECT_EQ(Pairing::decode(test::readFile(file))->skipped, 0u);
}

TEST(Pairing, AFileThatCannotBeReadIsNeverWrittenOver) {
    test::TemporaryFolder folder;
    const auto file = folder / "devices.json";
    // A folder where the file should be: it exists, and reading it fails.
    std::filesystem::create_directory(file);
    Pairing pairing(file);
    // Pairing goes on in memory even though the list can be neither read nor stored.
    EXPECT_TRUE(pairing.pair(pairing.issueCode(), "phone").has_value());
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

} // namespace vantle::PairingTests
