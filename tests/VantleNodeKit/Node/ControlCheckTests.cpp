#include "NodeFixture.h"
#include "Support/TestsPath.h"
#include "VantleNodeKit/Node/ControlCheck.h"

#include <nlohmann/json.hpp>

namespace vantle::ControlCheckTests {

namespace {

using test::Device;
using M = ClientMessage;

std::string reportLine(std::string verdict) {
    WireControlReport report;
    report.verdict = std::move(verdict);
    return WireCoding::write(report) + "\n";
}

const std::string fakeHelper = test::testsPath("fakes/mesh-helper");

NetChild::Environment scripted(const nlohmann::json& steps) {
    return {{"MESH_HELPER_SCRIPT", nlohmann::json{{"check-control", steps}}.dump()}};
}

// A control check whose mesh helper is the fake one, following `steps` when it is asked to check
// control, and the changes it reported.
struct ControlCheckFixture {
    ManualExecutor executor;
    std::vector<WireControlCheck> changes;
    std::shared_ptr<ControlCheck> check;

    explicit ControlCheckFixture(const nlohmann::json& steps)
        : check(
              ControlCheck::create(executor, fakeHelper, scripted(steps),
                                   [this](const WireControlCheck& changed) { changes.push_back(changed); })) {
    }

    // Runs the checks asked for to the end of their helper: its lines and exit arrive in order.
    void start(std::vector<bool> keeps) {
        for (bool keep : keeps)
            check->start(keep, false);
        executor.runUntilIdle();
    }
};

// A node whose mesh helper is the fake one, following `steps` when it is asked to check control.
struct ControlFixture : test::NodeFixture {
    Device device;

    explicit ControlFixture(const nlohmann::json& steps = nlohmann::json::array(),
                            std::optional<std::string> helper = fakeHelper)
        : NodeFixture([&](Node::Configuration& configuration) {
              configuration.netHelperPath = std::move(helper);
              configuration.environment = scripted(steps);
          }) {
        node->connect(device.client);
        run(node->receive({M::Auth{node->pairing.pair(node->pairing.issueCode(), "폰").value().token}},
                          device.client));
    }

    // Runs the checks asked for to the end of their helper: its lines and exit arrive in order.
    void check(std::vector<bool> keeps) {
        for (bool keep : keeps)
            spawn(executor, node->receive({M::CheckControl{keep}}, device.client));
        executor.runUntilIdle();
    }
    std::vector<WireControlCheck> checks() const {
        std::vector<WireControlCheck> found;
        for (const ServerMessage& message : device.received())
            if (const auto* check = std::get_if<ServerMessage::ControlCheck>(&message.kind))
                found.push_back(check->check);
        return found;
    }
};

WireControlReport verdict(std::string text) {
    WireControlReport report;
    report.verdict = std::move(text);
    return report;
}

const WireControlCheck running{true, false, std::nullopt, std::nullopt};

} // namespace

TEST(ControlCheck, ReportsTheCheckRunningItsReportAndItsEnd) {
    const auto codeThree = "vantle-net이 결과 없이 끝났어요 (코드 3)";
    struct Case {
        const char* name;
        nlohmann::json steps;
        std::vector<bool> keeps;
        std::vector<WireControlCheck> seen;
    };
    const Case cases[] = {
        // An end after the report says nothing more.
        {"reported",
         {{{"out", reportLine("ok")}}, {{"exit", 0}}},
         {false},
         {running, {false, false, verdict("ok"), {}}}},
        // A second request while the helper runs only hears how it goes.
        {"asked twice",
         {{{"out", reportLine("ok")}}, {{"exit", 0}}},
         {false, true},
         {running, running, {false, false, verdict("ok"), {}}}},
        {"unreadable",
         {{{"out", "not json\n"}}, {{"exit", 0}}},
         {false},
         {running, {false, false, {}, std::string(WireControlCheck::unreadableReport)}}},
        {"silent", {{{"exit", 3}}}, {false}, {running, {false, false, {}, std::string(codeThree)}}},
        // Kept while the helper runs on after asking for a confirmation, idle again when it ends.
        {"kept",
         {{{"out", reportLine("needsConfirmation")}}, {{"exit", 0}}},
         {true},
         {running,
          {false, true, verdict("needsConfirmation"), {}},
          {false, false, verdict("needsConfirmation"), {}}}},
        {"not kept unasked",
         {{{"out", reportLine("needsConfirmation")}}, {{"exit", 0}}},
         {false},
         {running, {false, false, verdict("needsConfirmation"), {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlCheckFixture fixture(c.steps);
        fixture.start(c.keeps);
        EXPECT_EQ(fixture.changes, c.seen);
    }
}

TEST(NodeControlCheck, AFailedCheckKeepsTheEarlierReportAndALaterDeviceIsToldOfIt) {
    const auto record = test::TemporaryFolder();
    ControlFixture fixture(
        {{{"record", (record / "launches").string()}}, {{"out", reportLine("ok")}}, {{"exit", 0}}});
    fixture.check({true});
    const auto launch = nlohmann::json::parse(test::readFile(record / "launches"));
    EXPECT_EQ(launch["argv"], (nlohmann::json{"check-control", "--json", "--keep", "2m"}));

    // The control server holds the ports the check would test.
    WireNet controlling;
    controlling.control = WireNet::Control{.url = "http://192.168.0.10:8443"};
    fixture.node->net->hub().publish(controlling);
    fixture.check({false});
    const WireControlCheck refused{false, false, verdict("ok"),
                                   std::string(WireControlCheck::whileControlling)};
    EXPECT_EQ(fixture.checks().back(), refused);

    Device later;
    fixture.node->connect(later.client);
    fixture.run(fixture.node->receive(
        {M::Auth{fixture.node->pairing.pair(fixture.node->pairing.issueCode(), "탭").value().token}},
        later.client));
    EXPECT_EQ(later.types(), (std::vector<std::string>{"hello", "state", "controlCheck", "net", "ports"}));
}

TEST(NodeControlCheck, AMissingHelperIsToldAndNoCheckIsHeldForLaterDevices) {
    ControlFixture fixture({}, "/nonexistent/vantle-net");
    fixture.check({false});
    EXPECT_EQ(fixture.checks(), (std::vector<WireControlCheck>{
                                    {false, false, {}, std::string(WireControlCheck::helperNotFound)}}));
    Device later;
    fixture.node->connect(later.client);
    fixture.run(fixture.node->receive(
        {M::Auth{fixture.node->pairing.pair(fixture.node->pairing.issueCode(), "탭").value().token}},
        later.client));
    EXPECT_EQ(later.types(), (std::vector<std::string>{"hello", "state", "net", "ports"}));
}

} // namespace vantle::ControlCheckTests
