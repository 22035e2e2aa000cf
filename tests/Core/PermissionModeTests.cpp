/*
 * Checks how a permission mode is recognised from three sources: exact stored names, the names
 * used in hooks, and the text on a terminal screen. The first two are plain lookups that give
 * nothing for an unknown name. Screen detection is tested on short made-up rows for its order of
 * preference, then on recorded screens.
 */
#include "Core/PermissionMode.h"
#include "FixtureFile.h"

#include <gtest/gtest.h>

namespace vantle::PermissionModeTests {

namespace {

TEST(PermissionMode, RawValuesAreExact) {
    EXPECT_EQ(PermissionMode::fromRawValue("acceptEdits"), PermissionMode::acceptEdits);
    EXPECT_EQ(PermissionMode::fromRawValue("auto"), PermissionMode::auto_);
    // Names are matched without trimming or folding case. "default" is refused here because it is
    // a name from hooks, which the next test maps to manual.
    for (const char* other : {"AcceptEdits", "plan ", "", "default"})
        EXPECT_EQ(PermissionMode::fromRawValue(other), std::nullopt) << other;
    // Every mode must survive the trip to its raw name and back.
    for (PermissionMode mode : PermissionMode::allCases())
        EXPECT_EQ(PermissionMode::fromRawValue(mode.rawValue()), mode);
}

TEST(PermissionMode, HookValueDefaultMeansManual) {
    EXPECT_EQ(PermissionMode::fromHookValue("default"), PermissionMode::manual);
    EXPECT_EQ(PermissionMode::fromHookValue("manual"), PermissionMode::manual);
    EXPECT_EQ(PermissionMode::fromHookValue("acceptEdits"), PermissionMode::acceptEdits);
    EXPECT_EQ(PermissionMode::fromHookValue("Default"), std::nullopt);
}

TEST(PermissionMode, SelectableLeavesOutDontAsk) {
    const auto selectable = PermissionMode::selectable();
    ASSERT_EQ(selectable.size(), 5u);
    EXPECT_EQ(selectable.back(), PermissionMode::bypassPermissions);
    // A mode that is not offered for selection still needs a title, as a session may already be in
    // it.
    EXPECT_EQ(PermissionMode(PermissionMode::dontAsk).title(), "묻지 않기");
}

TEST(PermissionMode, DetectTakesTheBottomMostRowThenTableOrder) {
    struct Case {
        std::vector<std::string> rows;
        std::optional<PermissionMode> expected;
    };
    // Both outer rows of the third case match, and the lower one wins. When two modes share a row,
    // their table order decides, not their position: manual wins although it stands to the right
    // of auto. A row without a mode below the match does not hide it, and letter case must agree.
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{"hello", "", "world"}, std::nullopt},
        {{"⏵⏵ accept edits on", "x", "⏸ plan mode on"}, PermissionMode::plan},
        {{"auto mode on · manual mode on"}, PermissionMode::manual},
        {{"bypass permissions on", "nothing"}, PermissionMode::bypassPermissions},
        {{"Manual Mode On"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PermissionMode::detect(c.rows), c.expected) << testing::PrintToString(c.rows);
}

// Footers recorded from claude after each back-tab, and the idle screen of a manual-mode start.
TEST(PermissionMode, DetectReadsRecordedScreens) {
    const std::vector<std::pair<std::string, PermissionMode>> screens{
        {"screens/mode-1-after-1-backtab.txt", PermissionMode::manual},
        {"screens/mode-2-after-2-backtab.txt", PermissionMode::acceptEdits},
        {"screens/mode-3-after-3-backtab.txt", PermissionMode::plan},
        {"screens/mode-4-after-4-backtab.txt", PermissionMode::auto_},
        {"screens/startup-trusted-idle.txt", PermissionMode::manual},
    };
    for (const auto& [file, mode] : screens)
        EXPECT_EQ(PermissionMode::detect(FixtureFile::rows(file)), mode) << file;
    // The trust dialog shows no mode, so the result must be empty rather than fall back to manual.
    EXPECT_EQ(PermissionMode::detect(FixtureFile::rows("screens/startup-trust-dialog.txt")), std::nullopt);
}

} // namespace

} // namespace vantle::PermissionModeTests
