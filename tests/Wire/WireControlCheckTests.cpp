/*
 * Follows one check of the helper from its start to its end, and the reading of the report line it
 * prints. WireControlReport::fromLine turns a line into a report or into nothing. WireControlCheck
 * is a value: started, refused, reported and ended leave the object they are called on alone and
 * return the next state, and the last two return nullopt when there is nothing to change. The four
 * values in the braces are running, keeping, the report and the problem text.
 */
#include "Wire/WireControlCheck.h"

#include <gtest/gtest.h>

namespace vantle::WireControlCheckTests {
namespace {

// The keys are already sorted and the optional ones are left out, so this line can be compared
// with what writing its report gives.
constexpr const char* requiredOnly = R"({"mappingVariesByDestination":false,"reasons":[],)"
                                     R"("selfConnect":{"ok":false,"tried":false},"tcp":{"ok":true},)"
                                     R"("udp":{"ok":false},"verdict":"blocked"})";

// Only the verdict matters to the state tests, so the fields not named here keep their defaults.
WireControlReport report(std::string verdict) {
    return WireControlReport{.verdict = std::move(verdict), .reasons = {"r"}};
}

TEST(WireControlReport, ReadsTheHelpersLine) {
    auto minimal = WireControlReport::fromLine(requiredOnly);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(WireCoding::write(*minimal), requiredOnly);

    // Unknown keys are passed over both at the top level and inside tcp, so a helper that reports
    // more can still be read. They are not stored, which is why writing the report again drops
    // "future".
    auto extra = WireControlReport::fromLine(
        R"({"verdict":"ok","reasons":["a","b"],"mappingVariesByDestination":true,"tcp":{"ok":true,)"
        R"("externalPort":443,"extra":1},"udp":{"ok":true},"selfConnect":{"tried":true,"ok":true},)"
        R"("steps":["s"],"advice":[],"localIPv4s":["10.0.0.2"],"future":{"x":[]}})");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->tcp.externalPort, 443);
    EXPECT_EQ(WireCoding::write(*extra).find("future"), std::string::npos);

    // A report is taken whole or not at all. A missing selfConnect, a tcp without ok, a port given
    // as text, reasons that are not a list, and text that is not JSON each give nullopt.
    for (const char* line : {
             R"({"verdict":"ok","reasons":[],"mappingVariesByDestination":false,"tcp":{"ok":true},"udp":{"ok":true}})",
             R"({"verdict":"ok","reasons":[],"mappingVariesByDestination":false,"tcp":{},"udp":{"ok":true},)"
             R"("selfConnect":{"tried":true,"ok":true}})",
             R"({"verdict":"ok","reasons":[],"mappingVariesByDestination":false,"tcp":{"ok":true,"externalPort":"1"},)"
             R"("udp":{"ok":true},"selfConnect":{"tried":true,"ok":true}})",
             R"({"verdict":"ok","reasons":"r","mappingVariesByDestination":false,"tcp":{"ok":true},"udp":{"ok":true},)"
             R"("selfConnect":{"tried":true,"ok":true}})",
             "not json",
             "",
         })
        EXPECT_EQ(WireControlReport::fromLine(line), std::nullopt) << line;

    // The reasons are an ordered list, so the same two in another order make a different report.
    WireControlReport ab{.reasons = {"a", "b"}}, ba{.reasons = {"b", "a"}};
    EXPECT_NE(ab, ba);
}

TEST(WireControlCheck, StartsKeepingThePreviousReport) {
    const WireControlCheck previous{false, false, report("ok"), "old"};
    // Starting drops the old problem text but leaves the last report in place while the new one is
    // awaited.
    EXPECT_EQ(previous.started(), (WireControlCheck{true, false, report("ok"), std::nullopt}));
    // A refusal puts its own message in place of "old" and, like a start, leaves the report alone.
    EXPECT_EQ(previous.refused(std::string(WireControlCheck::helperNotFound)),
              (WireControlCheck{false, false, report("ok"), std::string(WireControlCheck::helperNotFound)}));
}

TEST(WireControlCheck, TakesTheFirstReport) {
    const WireControlCheck running = WireControlCheck{}.started();
    // Asked to keep, the helper waits for a confirmation from outside and still runs.
    EXPECT_EQ(running.reported(report("needsConfirmation"), true, true),
              (WireControlCheck{false, true, report("needsConfirmation"), std::nullopt}));
    // The same verdict without the wish to keep ends as not kept. With the wish but the verdict
    // ok, as below, there is nothing to wait for either. Keeping takes both.
    EXPECT_EQ(running.reported(report("needsConfirmation"), false, true),
              (WireControlCheck{false, false, report("needsConfirmation"), std::nullopt}));
    EXPECT_EQ(running.reported(report("ok"), true, true), (WireControlCheck{false, false, report("ok")}));

    const WireControlCheck withOld{true, false, report("old")};
    // An unreadable report is a problem only when the last argument is true. With false, as in the
    // next check, it changes nothing and the check goes on running.
    EXPECT_EQ(withOld.reported(std::nullopt, false, true),
              (WireControlCheck{false, false, report("old"), std::string(WireControlCheck::unreadableReport)}));
    EXPECT_EQ(withOld.reported(std::nullopt, false, false), std::nullopt);
}

TEST(WireControlCheck, AHelperThatEndsWithoutAReportSaysSo) {
    // The check is still running when the helper ends, so no report came, and the exit code goes
    // into the message.
    EXPECT_EQ(WireControlCheck{}.started().ended(3),
              (WireControlCheck{false, false, std::nullopt, "vantle-net이 결과 없이 끝났어요 (코드 3)"}));
    // An older report stays on show, but not as if it were this check's result.
    EXPECT_EQ((WireControlCheck{true, false, report("old")}).ended(-1),
              (WireControlCheck{false, false, report("old"), "vantle-net이 결과 없이 끝났어요 (코드 -1)"}));
    // A kept helper that ends after its report just stops being kept.
    EXPECT_EQ((WireControlCheck{false, true, report("needsConfirmation")}).ended(0),
              (WireControlCheck{false, false, report("needsConfirmation")}));
    // This check is neither running nor keeping a helper, so the end is no news and no new state
    // comes back.
    EXPECT_EQ((WireControlCheck{false, false, report("ok")}).ended(0), std::nullopt);
}

} // namespace
} // namespace vantle::WireControlCheckTests
