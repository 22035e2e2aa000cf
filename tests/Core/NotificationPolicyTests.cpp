/*
 * Checks which changes of a session's display raise a user notice and what its body says. Each
 * table row holds a display before and after, the last message and the expected body, and a single
 * parameterised test feeds them to the policy. In these rows a notice comes on starting to wait
 * for approval or on becoming finished, and an active app silences it.
 */
#include "Core/NotificationPolicy.h"

#include <gtest/gtest.h>

namespace vantle::NotificationPolicyTests {
namespace {

using D = SessionDisplay;
using OptText = std::optional<std::string>;

const D awaiting1{D::AwaitingPermission{1}};
const D awaiting2{D::AwaitingPermission{2}};
const D working{D::Working{}};
const D finished{D::Finished{}};
const D idle{D::Idle{}};
const D exited0{D::Exited{0}};
const D exited1{D::Exited{1}};

struct NoticeCase {
    const char* name;
    D from;
    D to;
    OptText lastMessage;
    OptText body; // absent: no notice
    // Last and defaulted, so that only the row about an active app has to set it.
    bool appIsActive = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const NoticeCase& c, std::ostream* out) {
    *out << c.name;
}

class Notices : public testing::TestWithParam<NoticeCase> {};

TEST_P(Notices, NoticeOnlyForApprovalsAndFinishedWork) {
    const NoticeCase& c = GetParam();
    auto notice = NotificationPolicy::notice("project", c.from, c.to, c.appIsActive, c.lastMessage);
    if (!c.body) {
        EXPECT_EQ(notice, std::nullopt);
        return;
    }
    EXPECT_EQ(notice, (UserNotice{"project", *c.body}));
}

// One character over the 120 that a body may keep, so it is cut to 120 and an ellipsis is added.
const std::string long121(121, 'x');

// The limit counts characters, not UTF-8 bytes: one Korean letter plus 119 x fill it exactly, and
// the next letter is cut. Two spaces plus 118 y also make 120 and stay whole, leading spaces
// included. Row names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, Notices,
    testing::Values(
        NoticeCase{"AppActive", working, finished, "done", std::nullopt, true},
        NoticeCase{"StartsWaiting", working, awaiting1, {}, "승인을 기다리고 있어요"},
        NoticeCase{"ExitedToWaiting", exited1, awaiting1, {}, "승인을 기다리고 있어요"},
        NoticeCase{"MoreWaiting", awaiting1, awaiting2, {}, std::nullopt},
        NoticeCase{"WaitingToWorking", awaiting1, working, {}, std::nullopt},
        NoticeCase{"WaitingToFinished", awaiting2, finished, "ok", "ok"},
        NoticeCase{"FirstLine", working, finished, "\nAll done\nmore text", "All done"},
        // Text written on Windows: the CR belongs to the line ending.
        NoticeCase{"FirstLineOfWindowsText", working, finished, "\r\nAll done\r\nmore", "All done"},
        NoticeCase{"NoMessage", working, finished, std::nullopt, "작업을 마쳤어요"},
        NoticeCase{"OnlyLineFeeds", working, finished, "\n\n", "작업을 마쳤어요"},
        NoticeCase{"Cut", working, finished, long121 + "\nrest", std::string(120, 'x') + "…"},
        NoticeCase{"CutCountsCharacters", idle, finished, "가" + std::string(119, 'x') + "각",
                   "가" + std::string(119, 'x') + "…"},
        NoticeCase{"KeptWhole", idle, finished, "  " + std::string(118, 'y'), "  " + std::string(118, 'y')},
        NoticeCase{"FinishedAgain", finished, finished, "x", std::nullopt},
        NoticeCase{"ExitedToFinished", exited0, finished, {}, "작업을 마쳤어요"},
        NoticeCase{"ExitCodeChanges", exited0, exited1, {}, std::nullopt},
        NoticeCase{"WorkingToExited", working, exited1, {}, std::nullopt},
        NoticeCase{"FinishedToIdle", finished, idle, {}, std::nullopt},
        NoticeCase{"IdleToWorking", idle, working, {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace vantle::NotificationPolicyTests
