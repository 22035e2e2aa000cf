/*
 * Checks how plan limits from the status line and a usage report are merged, and how the time
 * until a reset is worded in Korean. Merging decides for the session and week limits separately,
 * so one may come from the status line while the other comes from the report. Times are passed in
 * as fixed dates, so the results do not depend on the clock.
 */
#include "Core/PlanUsage.h"
#include "Core/RemainingTime.h"

#include <gtest/gtest.h>

namespace vantle::PlanUsageTests {
namespace {

using namespace std::chrono;
using Scope = UsageReport::Scope;

const system_clock::time_point reset = sys_days(2026y / March / 11);

TEST(PlanUsage, StatusLineLimitsComeFirstAndModelsOnlyFromTheReport) {
    // Deliberately mixed in order and with two session entries; the first of them, 10, must win. A
    // week entry with a model name goes to the model list and must not be taken for the general
    // week limit.
    const UsageReport report{{{Scope::week("Opus"), 70, reset},
                              {Scope::session(), 10, std::nullopt},
                              {Scope::session(), 11, std::nullopt},
                              {Scope::week(std::nullopt), 20, reset},
                              {Scope::week("Sonnet"), 30, std::nullopt}}};
    const UsageLimit fiveHour{55, reset};
    const UsageLimit sevenDay{66, std::nullopt};
    const std::vector<PlanUsage::ModelLimit> models{{"Opus", {70, reset}}, {"Sonnet", {30, std::nullopt}}};

    EXPECT_EQ(PlanUsage::combine(fiveHour, sevenDay, report), (PlanUsage{fiveHour, sevenDay, models}));
    EXPECT_EQ(PlanUsage::combine(std::nullopt, std::nullopt, report),
              (PlanUsage{UsageLimit{10, std::nullopt}, UsageLimit{20, reset}, models}));
    EXPECT_EQ(PlanUsage::combine(fiveHour, std::nullopt, std::nullopt),
              (PlanUsage{fiveHour, std::nullopt, {}}));
    EXPECT_FALSE(PlanUsage::combine(fiveHour, std::nullopt, std::nullopt).isEmpty());
    EXPECT_TRUE(PlanUsage::combine(std::nullopt, std::nullopt, std::nullopt).isEmpty());
    // A report without entries counts as empty, just like no report at all.
    EXPECT_TRUE(PlanUsage::combine(std::nullopt, std::nullopt, UsageReport{}).isEmpty());
}

TEST(RemainingTime, KoreanText) {
    const system_clock::time_point now = sys_days(2026y / March / 10);
    // At most two units are shown, rounded down, and a zero unit is left out. 51 h 59 min is 48 h
    // plus 3 h, giving two days and three hours with the minutes dropped. Anything under one
    // second, past times included, reads as "soon".
    const std::vector<std::pair<system_clock::duration, const char*>> cases{
        {-5s, "곧"},
        {0s, "곧"},
        {999ms, "곧"},
        {59s, "1분 미만"},
        {60s, "1분"},
        {3599s, "59분"},
        {1h, "1시간"},
        {90min, "1시간 30분"},
        {23h + 59min + 59s, "23시간 59분"},
        {48h, "2일"},
        {51h + 59min, "2일 3시간"},
    };
    for (const auto& [ahead, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(RemainingTime::text(now + ahead, now), expected);
    }
}

} // namespace
} // namespace vantle::PlanUsageTests
