/*
 * Checks the recognisers that read claude's startup state from terminal rows. Detection turns the
 * rows into two option indices, the one under the cursor and the trusting one, and trustKeys turns
 * those into key presses. The startup hint carries such a detected prompt when there is one, after
 * weighing the elapsed time, whether a status was reported and what the screen shows.
 */
#include "Core/FolderTrustPrompt.h"
#include "Core/StartupHint.h"
#include "FixtureFile.h"

#include <cmath>
#include <gtest/gtest.h>

namespace vantle::ScreenRecognisersTests {

namespace {

using Rows = std::vector<std::string>;
using Keys = std::vector<std::string>;

TEST(FolderTrustPrompt, DetectsEitherOptionOrderAndTheCursor) {
    struct Case {
        Rows rows;
        std::optional<FolderTrustPrompt> expected;
    };
    // The indices count options, not rows: in the first case the header is row 0, yet the option
    // below it is 0. Detection gives nothing unless there are exactly two options, one of each
    // kind, with the cursor on one of them.
    const std::vector<Case> cases{
        {{"header", " ❯ 1. Yes, I trust this folder ", "\t  2. No, exit", "footer"}, FolderTrustPrompt{0, 0}},
        {{"   1. Yes, I trust this folder", " ❯ 2. No, exit"}, FolderTrustPrompt{1, 0}},
        {{" ❯ No, exit", "   Yes, I trust this folder"}, FolderTrustPrompt{0, 1}},
        {{"   No, exit", " ❯ Yes, I trust this folder"}, FolderTrustPrompt{1, 1}},
        {{" ❯ No, exit"}, std::nullopt},
        {{" ❯ No, exit", " Yes, I trust this folder", "No, exit"}, std::nullopt},
        {{"   No, exit", "   Yes, I trust this folder"}, std::nullopt},
        {{" ❯ No, exit", "   No, exit"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderTrustPrompt::detect(c.rows), c.expected) << testing::PrintToString(c.rows);
}

TEST(FolderTrustPrompt, TrustKeysMoveToTheTrustOptionThenEnter) {
    EXPECT_EQ((FolderTrustPrompt{0, 0}.trustKeys()), (Keys{"\r"}));
    // Cursor on option 1, trust at 0: one arrow up, then Enter.
    EXPECT_EQ((FolderTrustPrompt{1, 0}.trustKeys()), (Keys{"\x1b[A", "\r"}));
    EXPECT_EQ((FolderTrustPrompt{0, 1}.trustKeys()), (Keys{"\x1b[B", "\r"}));
}

// claude lists "No, exit" first with the cursor on it; trust is the lower option.
TEST(FolderTrustPrompt, ReadsTheRecordedDialog) {
    for (const char* file : {"screens/startup-trust-dialog.txt", "screens/first-run-trust-dialog.txt"}) {
        const auto prompt = FolderTrustPrompt::detect(FixtureFile::rows(file));
        ASSERT_EQ(prompt, (FolderTrustPrompt{0, 1})) << file;
        EXPECT_EQ(prompt->trustKeys(), (Keys{"\x1b[B", "\r"}));
    }
    EXPECT_EQ(FolderTrustPrompt::detect(FixtureFile::rows("screens/startup-trusted-idle.txt")), std::nullopt);
}

TEST(StartupHint, WaitsForTheDelayAndGivesWayToAStatusReport) {
    const Rows dialog = FixtureFile::rows("screens/startup-trust-dialog.txt");
    const Rows idle = FixtureFile::rows("screens/startup-trusted-idle.txt");
    const Rows blank{"", "  \t", ""};
    EXPECT_EQ(StartupHint::evaluate(3.9, false, blank), std::nullopt);
    // NaN compares false with any number, so a plain "below the delay" test would let it through.
    EXPECT_EQ(StartupHint::evaluate(std::nan(""), false, blank), std::nullopt);
    // A status report wins over a dialog on screen, even after 60 seconds.
    EXPECT_EQ(StartupHint::evaluate(60, true, dialog), std::nullopt);
    // Exactly 4.0 is late enough; no rows and rows of blanks count as the same.
    EXPECT_EQ(StartupHint::evaluate(4.0, false, Rows{}), (StartupHint{StartupHint::Case::blankScreen, {}}));
    EXPECT_EQ(StartupHint::evaluate(4.0, false, blank), (StartupHint{StartupHint::Case::blankScreen, {}}));
    EXPECT_EQ(StartupHint::evaluate(5, false, dialog),
              (StartupHint{StartupHint::Case::folderTrust, FolderTrustPrompt{0, 1}}));
    EXPECT_EQ(StartupHint::evaluate(5, false, idle), (StartupHint{StartupHint::Case::waitingInTerminal, {}}));
}

} // namespace

} // namespace vantle::ScreenRecognisersTests
