/*
 * Checks the text rules for accounts and the lookup of machine names in a WireNet. The account
 * rules are static functions run over tables of accepted and refused texts, many of them at the
 * limits. The lookup runs on a net that starts as off and is then given machines.
 */
#include "Wire/WireNet.h"

#include <gtest/gtest.h>

namespace vantle::WireNetTests {
namespace {

using Account = WireNet::Account;

TEST(WireNetAccount, IsEmail) {
    // With "@b" added this makes 252 + 2 = 254 characters, the longest address accepted.
    const std::string local(252, 'a');
    const std::pair<std::string, bool> rows[] = {
        {"@", true},
        {"me@example.com", true},
        {"a@b@c", true},
        {local + "@b", true},        // 254 characters
        {local + "a@b", false},      // 255
        {"", false},
        {"me.example.com", false},
        {"me@exa mple.com", false},
        {"me@example.com\n", false},
        {"me\t@example.com", false},
        {"me@\u00a0example.com", false},
        {"me@\u200bexample.com", false}, // a format character
        {"me@\x80", false},               // ill-formed
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(Account::isEmail(text), expected) << text;
    // 254 Korean syllables count as 254 characters, whatever their bytes.
    std::string korean;
    // Each syllable takes three bytes in UTF-8, so with the @ the text is 254 characters but 760
    // bytes. A limit counted in bytes would refuse it.
    for (int index = 0; index < 253; ++index)
        korean += "가";
    EXPECT_TRUE(Account::isEmail(korean + "@"));
    EXPECT_FALSE(Account::isEmail(korean + "가@"));
}

TEST(WireNetAccount, IsNetworkName) {
    // Lower-case letters, digits, dots, underscores and hyphens pass, up to 63 characters, and a
    // lone hyphen is enough.
    const std::pair<std::string, bool> rows[] = {
        {"team-1_a.b", true},    {"Team-1", false},           {std::string(63, 'a'), true},
        {std::string(64, 'a'), false}, {"", false},           {"-", true},
        {"a b", false},          {"팀", false},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(Account::isNetworkName(text), expected) << text;
}

TEST(WireNetAccount, UserIsInNetwork) {
    // The user must be the network's name itself or go on with @ right after it, so "teamx@pc1"
    // fails at the x. An empty network has no users, not even the empty one.
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"team", "team", true},     {"team@pc1", "team", true}, {"teamx@pc1", "team", false},
        {"Team", "team", false},    {"", "", false},            {"x", "", false},
        {"te", "team", false},
    };
    for (const auto& [user, network, expected] : rows)
        EXPECT_EQ(Account::user(user, network), expected) << user << " in " << network;
}

TEST(WireNet, MachineNameIsTheFirstMatch) {
    WireNet net = WireNet::off();
    EXPECT_EQ(net.machineName("m"), std::nullopt);
    // Two machines share an id on purpose: the earlier one wins, and ids match by exact case.
    net.machines = {{.id = "m", .name = "first"}, {.id = "m", .name = "second"}};
    EXPECT_EQ(net.machineName("m"), "first");
    EXPECT_EQ(net.machineName("M"), std::nullopt);
}

} // namespace
} // namespace vantle::WireNetTests
