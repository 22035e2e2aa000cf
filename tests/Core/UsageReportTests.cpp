/*
 * Checks turning lines of usage text into entries with a scope, a percentage and an optional reset
 * time. The reset text is local time without a year, so parsing needs the current moment and a
 * fallback zone, and both are passed in to keep the results fixed. Expected times are written in
 * UTC. The last test calls the reset-time reader directly, for forms that the line tests do not
 * cover.
 */
#include "Core/UsageReport.h"

#include <gtest/gtest.h>

namespace vantle::UsageReportTests {
namespace {

using namespace std::chrono;
using Time = UsageReport::Time;
using Scope = UsageReport::Scope;

Time utc(year_month_day day, int hour, int minute = 0) {
    return sys_days(day) + hours(hour) + minutes(minute);
}

// 19:00 in Seoul, 06:00 in New York, 10:00 in London.
const Time now = utc(2026y / March / 10, 10);

TEST(UsageReport, ReadsUsageLines) {
    struct Case {
        const char* line;
        const char* zone;
        UsageReport::Entry expected;
        // Most rows run at the shared moment; the two clock-change rows set their own, just before
        // the change.
        Time at = now;
    };
    // A zone in brackets beats the one passed in: 3pm in Seoul has gone by at 19:00, so the next
    // is 11 March, 06:00 UTC. An unknown zone falls back to the passed one, so 11pm in Tokyo is
    // 14:00 UTC. Without a year, "jan 2" moves on to 2027, but "Mar 9", only just past, stays in
    // 2026. An unreadable reset such as "tomorrow" costs only the time; the entry remains.
    const std::vector<Case> cases{
        {"Current session: 12% used · resets 3pm (Asia/Seoul)",
         "America/New_York",
         {Scope::session(), 12, utc(2026y / March / 11, 6)}},
        {"Current session (ignored): 0% used", "UTC", {Scope::session(), 0, std::nullopt}},
        {"Current week (all models): 40% used", "UTC", {Scope::week(std::nullopt), 40, std::nullopt}},
        {"Current week (Opus 5): 7% used · resets Mar 12 at 4:30pm",
         "Europe/London",
         {Scope::week("Opus 5"), 7, utc(2026y / March / 12, 16, 30)}},
        {"Current week: 1% used · resets jan 2 at 9am",
         "UTC",
         {Scope::week(std::nullopt), 1, utc(2027y / January / 2, 9)}},
        {"Current week (all models): 2% used · resets Mar 9 at 11pm",
         "UTC",
         {Scope::week(std::nullopt), 2, utc(2026y / March / 9, 23)}},
        {"Current session: 5% used · resets 11pm (Mars/Olympus_Mons)",
         "Asia/Tokyo",
         {Scope::session(), 5, utc(2026y / March / 10, 14)}},
        {" \tCurrent session: 50% used · resets 10:05am  \t",
         "Europe/London",
         {Scope::session(), 50, utc(2026y / March / 10, 10, 5)}},
        {"Current session: 6% used · resets tomorrow", "UTC", {Scope::session(), 6, std::nullopt}},
        {"Current session: 9% used (Asia/Seoul)", "UTC", {Scope::session(), 9, std::nullopt}},
        // Zone names without a slash, or with digits, "+" or "-", are zones too: read as part of
        // the reset text they would make it unreadable.
        {"Current session: 3% used · resets 2:15am (Etc/GMT+9)",
         "Asia/Seoul",
         {Scope::session(), 3, utc(2026y / March / 10, 11, 15)}},
        {"Current session: 4% used · resets 1pm (UTC)",
         "Asia/Seoul",
         {Scope::session(), 4, utc(2026y / March / 10, 13)}},
        {"Current week (Sonnet): 8% used · resets Mar 20 at 8am (America/Port-au-Prince)",
         "UTC",
         {Scope::week("Sonnet"), 8, utc(2026y / March / 20, 12)}},
        // New York skips 2:00 to 3:00 on 8 March 2026: the first time after the change.
        {"Current session: 1% used · resets 2:30am",
         "America/New_York",
         {Scope::session(), 1, utc(2026y / March / 8, 7)},
         utc(2026y / March / 8, 6)},
        // London repeats 1:00 to 2:00 on 25 October 2026: the first of the two.
        {"Current session: 1% used · resets 1:30am",
         "Europe/London",
         {Scope::session(), 1, utc(2026y / October / 25, 0, 30)},
         utc(2026y / October / 25, 0)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        const UsageReport report = UsageReport::parse(test.line, test.at, test.zone);
        // Has to stop the test on failure, because the next line indexes the first entry.
        ASSERT_EQ(report.entries.size(), 1u);
        EXPECT_EQ(report.entries[0], test.expected);
    }
}

// The whole line must fit: letter case, colon, closing bracket, "used" and nothing after it. A
// percentage too large for an integer drops the line instead of being clamped, and "resets" with
// nothing behind it drops the line too, unlike a reset text that is present but unreadable.
TEST(UsageReport, SkipsOtherLines) {
    for (const char* line : {"Current month: 5% used", "Session: 5% used", "Current session 5% used",
                             "Current session: 99999999999999999999% used", "Current session: 5% used extra",
                             "Current session: % used", "Current session (: 5% used", "Current session: 5%",
                             "current session: 5% used", "Current session: 5% used · resets "}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(UsageReport::parse(line, now, "UTC").entries.empty());
    }
}

TEST(UsageReport, KeepsLineOrderAndFindsModelWeeks) {
    // "\r\n", "\n" and U+2028 all end a line here, and the heading "Usage" is passed over without
    // disturbing the order of the rest.
    const UsageReport report = UsageReport::parse("Usage\r\nCurrent week (Opus): 70% used\n\n"
                                                  "Current session: 10% used\u2028"
                                                  "Current week (all models): 20% used\n"
                                                  "Current week (Sonnet): 30% used\n",
                                                  now, "UTC");
    const std::vector<UsageReport::Entry> expected{{Scope::week("Opus"), 70, std::nullopt},
                                                   {Scope::session(), 10, std::nullopt},
                                                   {Scope::week(std::nullopt), 20, std::nullopt},
                                                   {Scope::week("Sonnet"), 30, std::nullopt}};
    EXPECT_EQ(report.entries, expected);
    // The week for all models has no model name and is left out, as is the session.
    EXPECT_EQ(report.modelWeeks(), (std::vector<UsageReport::Entry>{expected[0], expected[3]}));
}

// Dated and undated forms treat the present differently. With the clock at 10:00 in London, "Mar
// 10 at 9:59am" stays a minute in the past, while a bare "10am" equals the current time and so
// means the next day. Month, "at" and am/pm match in any letter case, and a date without a time or
// a 24-hour time gives nothing.
TEST(UsageReport, ResetDateForms) {
    struct Case {
        const char* text;
        std::optional<Time> expected;
    };
    const std::vector<Case> cases{
        {"Mar 10 at 9:59am", utc(2026y / March / 10, 9, 59)},
        {"MAR 10 AT 10AM", utc(2026y / March / 10, 10)},
        {"3:30pm", utc(2026y / March / 10, 15, 30)},
        {"10am", utc(2026y / March / 11, 10)},
        {"Mar 10", std::nullopt},
        {"15:00", std::nullopt},
        {"3pm tomorrow", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(UsageReport::resetDate(test.text, now, "Europe/London"), test.expected);
    }
}

} // namespace
} // namespace vantle::UsageReportTests
