/*
 * Checks the two steps that decide whether claude can be used. ClaudeAuthStatus::parse turns the
 * printed JSON into a status or none, and ClaudeSetup::evaluate combines that optional status with
 * an optional executable path into a setup state.
 */
#include "Core/ClaudeAuthStatus.h"
#include "Core/ClaudeSetup.h"
#include "FixtureFile.h"

#include <gtest/gtest.h>

namespace vantle::ClaudeAuthStatusTests {

namespace {

TEST(ClaudeAuthStatus, ParsesOnlyABooleanLogin) {
    // Only loggedIn decides whether there is a status: it must be a real JSON boolean, so "true"
    // and 1 give none. The other fields are optional, and one of the wrong type, such as email 7,
    // is read as absent.
    const std::vector<std::pair<std::string, std::optional<ClaudeAuthStatus>>> cases{
        {R"({"loggedIn":true,"authMethod":"claude.ai","subscriptionType":"max","email":"a@b.c"})",
         ClaudeAuthStatus{true, "claude.ai", "max", "a@b.c"}},
        {R"({"loggedIn":true,"email":7,"authMethod":null})", ClaudeAuthStatus{true, {}, {}, {}}},
        {R"({"loggedIn":"true"})", std::nullopt},
        {R"({"loggedIn":1})", std::nullopt},
        {R"([true])", std::nullopt},
        {"Not logged in", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, expected] : cases)
        EXPECT_EQ(ClaudeAuthStatus::parse(output), expected) << output;
}

// claude prints the status pretty-printed, and exits with 1 when it is not logged in.
TEST(ClaudeAuthStatus, ReadsRecordedOutput) {
    EXPECT_EQ(ClaudeAuthStatus::parse(FixtureFile::text("cli/auth-status-with-api-key.stdout")),
              (ClaudeAuthStatus{true, "api_key", {}, {}}));
    EXPECT_EQ(ClaudeAuthStatus::parse(FixtureFile::text("cli/auth-status-without-api-key.stdout")),
              (ClaudeAuthStatus{false, "none", {}, {}}));
}

TEST(ClaudeSetup, EvaluateFromExecutableAndLogin) {
    const ClaudeAuthStatus in{true, {}, {}, {}};
    const ClaudeAuthStatus out{false, {}, {}, {}};
    // Without an executable the login is irrelevant, even one that says true.
    EXPECT_EQ(ClaudeSetup::evaluate(std::nullopt, in), ClaudeSetup::notInstalled);
    EXPECT_EQ(ClaudeSetup::evaluate(std::nullopt, std::nullopt), ClaudeSetup::notInstalled);
    // An unreadable status does not block the user: only an explicit false gives notLoggedIn.
    EXPECT_EQ(ClaudeSetup::evaluate("/bin/claude", std::nullopt), ClaudeSetup::ready);
    EXPECT_EQ(ClaudeSetup::evaluate("/bin/claude", in), ClaudeSetup::ready);
    EXPECT_EQ(ClaudeSetup::evaluate("/bin/claude", out), ClaudeSetup::notLoggedIn);
    EXPECT_EQ(ClaudeSetup::loginArguments(false), (std::vector<std::string>{"auth", "login", "--claudeai"}));
}

} // namespace

} // namespace vantle::ClaudeAuthStatusTests
