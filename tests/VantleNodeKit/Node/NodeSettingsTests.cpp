/*
 * Checks how a node's settings are read from a file, written as text and changed on request.
 * Loading never reports an error: a missing file gives the defaults, while an unreadable one gives
 * settings with shells and screen switched off. Changes go through applying, which works on a
 * base, a wanted change, whether the request came directly, and a test for executables, and which
 * yields either complete new settings or one refusal message. Devices see those messages, so the
 * tests compare their exact text.
 */
#include "Platform/JSONText.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/NodeSettings.h"

#include <fstream>
#include <gtest/gtest.h>

namespace vantle::NodeSettingsTests {

namespace {

// Settings at their defaults except for the model; nullopt leaves the model unset.
NodeSettings withModel(std::optional<std::string> model) {
    NodeSettings settings;
    settings.model = std::move(model);
    return settings;
}

} // namespace

// A missing file and a broken one are told apart: the first keeps shells and screen allowed, the
// second turns both off, so damage to the file cannot open more than its owner had chosen.
TEST(NodeSettings, LoadsWithDefaultsAndLocksThePCWhenTheFileIsBroken) {
    test::TemporaryFolder folder;
    const auto file = folder / "settings.json";
    EXPECT_EQ(NodeSettings::load(file), NodeSettings{});

    struct Case {
        const char* text;
        bool allowed;
    };
    // One value of the wrong type spoils the whole file: {"model":5} turns off shells and screen
    // although it mentions neither. A null, as for effort, counts as not set and does no harm.
    for (const Case& c :
         {Case{"{}", true}, Case{R"({"model":"opus","effort":null})", true}, Case{"not json", false},
          Case{"[]", false}, Case{R"({"allowShells":"yes"})", false}, Case{R"({"model":5})", false}}) {
        SCOPED_TRACE(c.text);
        // The temporary stream replaces the previous case's text and is closed at the end of this
        // statement, so load reads the complete new text.
        std::ofstream(file) << c.text;
        const NodeSettings loaded = NodeSettings::load(file);
        EXPECT_EQ(loaded.allowShells, c.allowed);
        EXPECT_EQ(loaded.allowScreen, c.allowed);
        // Skipping permission checks stays off in each case here, broken or not; it takes an
        // explicit true in the file, as below.
        EXPECT_FALSE(loaded.allowBypassPermissions);
    }
    std::ofstream(file) << R"({"model":"opus","allowBypassPermissions":true})";
    EXPECT_EQ(NodeSettings::load(file).model, "opus");
    EXPECT_TRUE(NodeSettings::load(file).allowBypassPermissions);
}

TEST(NodeSettings, IsWrittenWithEveryPermissionAndOnlyTheTextsThatAreSet) {
    NodeSettings settings = withModel("opus");
    settings.allowScreen = false;
    const std::string text = settings.encoded();
    EXPECT_NE(text.find('\n'), std::string::npos) << "pretty-printed";
    // Compared as parsed JSON, so key order and spacing do not matter but an extra key would. The
    // unset effort, permission mode and claude path must therefore be left out, not written as
    // null.
    EXPECT_EQ(
        JSONText::parse(text).value(),
        nlohmann::json::parse(
            R"({"allowBypassPermissions":false,"allowScreen":false,"allowShells":true,"model":"opus"})"));
    test::TemporaryFolder folder;
    std::ofstream(folder / "settings.json") << text;
    EXPECT_EQ(NodeSettings::load(folder / "settings.json"), settings);
}

TEST(NodeSettings, ChangesAreCheckedAndRefusedAsAWhole) {
    // Replaces the look at the file system: only this exact path counts as executable, so a path
    // that was not trimmed before the check would be refused.
    const auto executableOnlyAt = [](const std::string& path) { return path == "/opt/claude"; };
    NodeSettings base = withModel("opus");
    base.effort = "high";

    // An empty expected means the change must be refused with the text in refusal. With direct
    // false, the request was relayed to the PC rather than made on it.
    struct Case {
        const char* name;
        WireNodeSettingsChange change;
        bool direct;
        std::optional<NodeSettings> expected;
        std::string refusal;
    };
    // Builds the expectation from a copy of base, so fields the edit does not touch are compared
    // too and a change that disturbs its neighbours fails.
    const auto changed = [&](auto edit) {
        NodeSettings settings = base;
        edit(settings);
        return std::optional(settings);
    };
    // Words that clear a setting differ by field: "default" clears the model and "auto" the
    // effort, yet "default" is refused as a permission mode. A relayed change may set the model,
    // but not together with a permission or a path, even a blank one.
    const std::vector<Case> cases{
        {"relayed permission with a good model",
         {.model = "sonnet", .allowShells = false},
         false,
         {},
         "셸·원격 화면·권한 확인 건너뛰기 허용과 claude 경로는 그 PC에서만 바꿀 수 있어요"},
        {"relayed path",
         {.claudePath = ""},
         false,
         {},
         "셸·원격 화면·권한 확인 건너뛰기 허용과 claude 경로는 그 PC에서만 바꿀 수 있어요"},
        {"relayed model", {.model = "sonnet"}, false, changed([](auto& s) { s.model = "sonnet"; }), ""},
        {"default model clears", {.model = "default"}, true, changed([](auto& s) { s.model.reset(); }), ""},
        {"empty model clears", {.model = ""}, true, changed([](auto& s) { s.model.reset(); }), ""},
        {"unknown model", {.model = "gpt"}, true, {}, "모르는 모델이에요: gpt"},
        {"mode", {.permissionMode = "plan"}, true, changed([](auto& s) { s.permissionMode = "plan"; }), ""},
        {"unknown mode", {.permissionMode = "default"}, true, {}, "모르는 권한 모드예요: default"},
        {"auto effort clears", {.effort = "auto"}, true, changed([](auto& s) { s.effort.reset(); }), ""},
        {"unknown effort", {.effort = "huge"}, true, {}, "모르는 노력 수준이에요: huge"},
        {"path trimmed",
         {.claudePath = " /opt/claude\n"},
         true,
         changed([](auto& s) { s.claudePath = "/opt/claude"; }),
         ""},
        {"blank path clears", {.claudePath = "  "}, true, base, ""},
        {"no executable",
         {.claudePath = " /tmp/x "},
         true,
         {},
         "그 경로에서 실행할 수 있는 파일을 찾지 못했어요: /tmp/x"},
        {"permissions",
         {.allowShells = false, .allowBypassPermissions = true},
         true,
         changed([](auto& s) {
             // Both permissions move in one request, in opposite directions, so mixing up the two
             // fields would show.
             s.allowShells = false;
             s.allowBypassPermissions = true;
         }),
         ""},
        {"a later refusal undoes an earlier change",
         {.model = "sonnet", .effort = "huge"},
         true,
         {},
         "모르는 노력 수준이에요: huge"},
    };
    // base serves each case in turn, so the expectations hold only as long as applying returns new
    // settings and leaves base as it was. That is also how sonnet leaves no trace when the effort
    // beside it is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = base.applying(c.change, c.direct, executableOnlyAt);
        if (c.expected) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(*result, *c.expected);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.refusal);
        }
    }
}

} // namespace vantle::NodeSettingsTests
