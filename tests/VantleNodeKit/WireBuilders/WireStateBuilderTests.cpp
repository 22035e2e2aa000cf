/*
 * Checks the builders for session state, plan usage, setup, the node's greeting and the details of
 * agents and startup hints. Most cases build one value and compare its encoded text exactly, which
 * also proves that unset members are left out and not written as null. The greeting is parsed back
 * into JSON instead, as its lists are judged by the keys and values of their choices. Times go in
 * through one helper and are expected on the wire as the same number of milliseconds.
 */
#include "VantleNodeKit/Node/NodeInfo.h"
#include "VantleNodeKit/Node/WireHelloBuilder.h"
#include "VantleNodeKit/WireBuilders/WireDetailBuilder.h"
#include "VantleNodeKit/WireBuilders/WireStateBuilder.h"
#include "Wire/WireCoding.h"

#include <gtest/gtest.h>
#include <set>

namespace vantle::WireStateBuilderTests {
namespace {

using Clock = std::chrono::system_clock;

// Milliseconds since the clock's epoch: at(1500) is expected as 1500 in the encoded text.
Clock::time_point at(std::int64_t milliseconds) {
    return Clock::time_point(std::chrono::milliseconds(milliseconds));
}

TEST(WireStateBuilder, DisplayCarriesOnlyTheFieldsOfItsState) {
    struct Row {
        SessionDisplay display;
        std::string expected;
    };
    // The count belongs to the waiting state and the code to the exited one, where it may be
    // negative. The other three write nothing besides their state.
    const Row rows[] = {
        {{SessionDisplay::AwaitingPermission{3}}, R"({"count":3,"state":"awaitingPermission"})"},
        {{SessionDisplay::Exited{-1}}, R"({"code":-1,"state":"exited"})"},
        {{SessionDisplay::Idle{}}, R"({"state":"idle"})"},
        {{SessionDisplay::Working{}}, R"({"state":"working"})"},
        {{SessionDisplay::Finished{}}, R"({"state":"finished"})"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WireCoding::write(WireStateBuilder::display(row.display)), row.expected);
    }
}

TEST(WireStateBuilder, UsageCopiesFieldForField) {
    // Without a session limit, a reset time or a time of checking, those members are missing, but
    // the empty list of models is still written as [].
    const PlanUsage weekOnly{std::nullopt, UsageLimit{42, std::nullopt}, {}};
    EXPECT_EQ(WireCoding::write(WireStateBuilder::usage(weekOnly, std::nullopt)),
              R"({"models":[],"week":{"usedPercent":42}})");
    // Sonnet's reset time of 0 has to be written as 0, not dropped as if it were unset. The week's
    // reset time doesn't fit in 32 bits, so a narrower type on the way would show.
    const PlanUsage full{UsageLimit{7, at(2500)},
                         UsageLimit{42, at(1'700'000'000'000)},
                         {{"Opus", UsageLimit{90, std::nullopt}}, {"Sonnet", UsageLimit{1, at(0)}}}};
    EXPECT_EQ(
        WireCoding::write(WireStateBuilder::usage(full, at(1500))),
        R"({"checkedAt":1500,"models":[{"limit":{"usedPercent":90},"name":"Opus"},)"
        R"({"limit":{"resetsAt":0,"usedPercent":1},"name":"Sonnet"}],)"
        R"("session":{"resetsAt":2500,"usedPercent":7},"week":{"resetsAt":1700000000000,"usedPercent":42}})");
}

TEST(WireStateBuilder, SetupMapsByName) {
    // The two enums are separate types, so each pair is spelled out instead of relying on equal
    // numeric values.
    EXPECT_EQ(WireStateBuilder::setup(ClaudeSetup::checking), WireState::Setup::checking);
    EXPECT_EQ(WireStateBuilder::setup(ClaudeSetup::notInstalled), WireState::Setup::notInstalled);
    EXPECT_EQ(WireStateBuilder::setup(ClaudeSetup::notLoggedIn), WireState::Setup::notLoggedIn);
    EXPECT_EQ(WireStateBuilder::setup(ClaudeSetup::ready), WireState::Setup::ready);
}

TEST(WireHelloBuilder, OffersEachListWithItsOwnKeys) {
    const WireHello hello = WireHelloBuilder::build(*UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF"),
                                                    "PC", "/home/u", {"/home/u", "/"});
    const auto json = nlohmann::json::parse(WireCoding::write(hello));
    EXPECT_FALSE(json.contains("viaPeer"));
    EXPECT_EQ(json["os"], NodeInfo::os());
    // The version and protocol are literals here, so raising either one means changing this test
    // as well.
    EXPECT_EQ(json["version"], "1.3.0");
    EXPECT_EQ(json["protocolVersion"], 1);
    EXPECT_EQ(json["features"], nlohmann::json(NodeInfo::features()));
    EXPECT_TRUE(hello.supports("import"));

    // Returns the distinct sets of keys found in a list, and the choices' values in order. If all
    // choices are alike the first part has one entry; a single model without "detail" would add a
    // second and fail the comparison. The key names come out sorted because the JSON object keeps
    // them that way.
    const auto keys = [&](const char* list) {
        std::vector<std::vector<std::string>> shapes;
        std::vector<std::string> values;
        for (const auto& choice : json[list]) {
            std::vector<std::string> names;
            for (const auto& [key, value] : choice.items()) {
                names.push_back(key);
            }
            shapes.push_back(names);
            values.push_back(choice["value"]);
        }
        return std::pair{std::set(shapes.begin(), shapes.end()), values};
    };
    using Shapes = std::set<std::vector<std::string>>;
    using Values = std::vector<std::string>;
    EXPECT_EQ(keys("models"), std::pair(Shapes{{"command", "detail", "title", "value"}},
                                        Values{"default", "fable", "opus", "sonnet", "haiku"}));
    // Unlike models and efforts, the permission modes carry no "command".
    EXPECT_EQ(keys("permissionModes"),
              std::pair(Shapes{{"title", "value"}},
                        Values{"manual", "acceptEdits", "plan", "auto", "bypassPermissions"}));
    EXPECT_EQ(keys("efforts"), std::pair(Shapes{{"command", "title", "value"}},
                                         Values{"auto", "low", "medium", "high", "xhigh", "max"}));
}

TEST(WireDetailBuilder, StatusAgentAndHint) {
    StatusLineInfo report;
    // A report with nothing set still encodes as an object, just an empty one.
    EXPECT_EQ(WireCoding::write(WireDetailBuilder::status(report)), "{}");
    report.model = "Opus";
    report.contextPercent = 12;
    // Set on purpose with no trace in the expected text: the cost isn't part of what is sent.
    report.costUSD = 1.5;
    EXPECT_EQ(WireCoding::write(WireDetailBuilder::status(report)),
              R"({"contextPercent":12,"model":"Opus"})");

    AgentNode agent{
        .id = "ag1", .type = "Explore", .toolUseID = "toolu_1", .startedAt = at(1500), .toolCount = 3};
    // The running tool becomes "Read a.txt", its name followed by the path shortened against the
    // folder /w. The 1 passed along with the agent comes out as its depth.
    agent.runningTools = {ToolCall{"Read", "toolu_2", *JSONValue::decode(R"({"file_path":"/w/a.txt"})"), {}}};
    EXPECT_EQ(WireCoding::write(WireDetailBuilder::agent({agent, 1}, "/w")),
              R"({"currentTool":"Read a.txt","depth":1,"id":"ag1","runsInBackground":false,"startedAt":1500,)"
              R"("status":"running","toolCount":3,"toolUseID":"toolu_1","type":"Explore"})");
    // With no tool running "currentTool" disappears, while toolCount stays at 3 because it is a
    // number of its own. The end time and the description appear now that they are set.
    agent.runningTools.clear();
    agent.status = AgentNode::Status::interrupted;
    agent.endedAt = at(2500);
    agent.description = "Look";
    EXPECT_EQ(
        WireCoding::write(WireDetailBuilder::agent({agent, 0}, "/w")),
        R"({"depth":0,"description":"Look","endedAt":2500,"id":"ag1","runsInBackground":false,)"
        R"("startedAt":1500,"status":"interrupted","toolCount":3,"toolUseID":"toolu_1","type":"Explore"})");

    // Each hint case maps to the wire kind of the same name; the last is checked as text, which
    // shows that the kind is all it writes.
    EXPECT_EQ(WireDetailBuilder::hint({StartupHint::Case::folderTrust}).kind, WireHint::Kind::folderTrust);
    EXPECT_EQ(WireDetailBuilder::hint({StartupHint::Case::blankScreen}).kind, WireHint::Kind::blankScreen);
    EXPECT_EQ(WireCoding::write(WireDetailBuilder::hint({StartupHint::Case::waitingInTerminal})),
              R"({"kind":"waitingInTerminal"})");
}

} // namespace
} // namespace vantle::WireStateBuilderTests
