/*
 * Fixes the JSON form of the wire records one by one. The first test writes records and compares
 * the exact text, the next reads faulty texts that must be refused, and the third covers missing
 * keys and nulls. The tests after them take the types with rules of their own: the feature list in
 * WireHello, the defaults of WireNodeSettings, the reset rule of WireNodeSettingsChange and the
 * raw values of WireSetupAction.
 */
#include "Wire/ServerMessage.h"
#include "Wire/WireFeature.h"
#include "Wire/WireNodeSettingsChange.h"
#include "Wire/WireSetupAction.h"

#include <gtest/gtest.h>

namespace vantle::WireRecordTests {
namespace {

// Parsed from lower case, while the expected texts below hold it in upper case, the form that
// writing uses.
const UUID a = *UUID::parse("00112233-4455-6677-8899-aabbccddeeff");

TEST(WireRecords, EncodeExactlyTheirPresentFields) {
    // The zero tool count must still be written, and so must runsInBackground, which is not set
    // here and shows up as false.
    WireAgent agent{.id = "g", .depth = 1, .type = "Explore", .status = "running",
                    .startedAt = WireDate{1500}, .toolCount = 0};
    WirePort port{.id = a, .machine = "m", .machineName = "n", .port = 80, .localPort = 8080, .connections = 0};
    // The copy differs from port in its label alone, so the last two rows show the same record
    // without and with that key.
    WirePort labelled = port;
    labelled.label = "web";
    // No input is given, yet the expected text has "input":null. The key is required when a
    // permission is read, so leaving it out would make the written text unreadable.
    WirePermission permission{.id = a, .toolName = "Read", .displayName = "읽기", .title = "a.txt"};
    // Each row pairs a written record with its exact text. An unset optional leaves no key, while
    // a value that happens to be zero stays: the file with size 0 has "size":0 and the one before
    // it has no size. Lists and flags that are not optional appear even when empty or false, as in
    // "workspaces":[] for a state.
    const std::pair<std::string, const char*> rows[] = {
        {WireCoding::write(WireFileEntry{"d", "/d", true, std::nullopt, WireDate{2500}}),
         R"({"isDirectory":true,"modifiedAt":2500,"name":"d","path":"/d"})"},
        {WireCoding::write(WireFileEntry{"f", "/f", false}), R"({"isDirectory":false,"name":"f","path":"/f"})"},
        {WireCoding::write(WireFileEntry{"f", "/f", false, 0}),
         R"({"isDirectory":false,"name":"f","path":"/f","size":0})"},
        {WireCoding::write(WireDisplay{WireDisplay::State::awaitingPermission, 3}),
         R"({"count":3,"state":"awaitingPermission"})"},
        {WireCoding::write(WireDisplay{WireDisplay::State::exited, std::nullopt, -1}),
         R"({"code":-1,"state":"exited"})"},
        {WireCoding::write(WireDisplay{}), R"({"state":"idle"})"},
        {WireCoding::write(WireState{.nodeID = a, .nodeName = "n", .os = "Linux"}),
         R"({"nodeID":"00112233-4455-6677-8899-AABBCCDDEEFF","nodeName":"n","os":"Linux",)"
         R"("setup":"checking","workspaces":[]})"},
        {WireCoding::write(WireUsage{.week = WireLimit{5}}), R"({"models":[],"week":{"usedPercent":5}})"},
        {WireCoding::write(WireSessionDetail{.id = a}),
         R"({"agents":[],"changes":[],"id":"00112233-4455-6677-8899-AABBCCDDEEFF","malformedLines":0,)"
         R"("permissions":[],"skippedBytes":0})"},
        {WireCoding::write(WireStatus{}), "{}"},
        {WireCoding::write(WireHint{WireHint::Kind::blankScreen}), R"({"kind":"blankScreen"})"},
        {WireCoding::write(agent), R"({"depth":1,"id":"g","runsInBackground":false,"startedAt":1500,)"
                                   R"("status":"running","toolCount":0,"type":"Explore"})"},
        {WireCoding::write(permission),
         R"({"answerableQuestion":false,"displayName":"읽기","id":"00112233-4455-6677-8899-AABBCCDDEEFF",)"
         R"("input":null,"title":"a.txt","toolName":"Read"})"},
        {WireCoding::write(WireControlCheck{}), R"({"keeping":false,"running":false})"},
        {WireCoding::write(WireNet::off()), R"({"machines":[],"phase":"off"})"},
        {WireCoding::write(WireNet::Web{}), R"({"enabled":false})"},
        {WireCoding::write(WireNodeSettings{}),
         R"({"allowBypassPermissions":false,"allowScreen":true,"allowShells":true})"},
        {WireCoding::write(WireNodeSettingsChange{.model = ""}), R"({"model":""})"},
        {WireCoding::write(port), R"({"connections":0,"id":"00112233-4455-6677-8899-AABBCCDDEEFF",)"
                                  R"("localPort":8080,"machine":"m","machineName":"n","port":80})"},
        {WireCoding::write(labelled), R"({"connections":0,"id":"00112233-4455-6677-8899-AABBCCDDEEFF",)"
                                      R"("label":"web","localPort":8080,"machine":"m","machineName":"n","port":80})"},
    };
    for (const auto& [written, expected] : rows)
        EXPECT_EQ(written, expected);
}

template <class T>
bool decodes(const char* text) {
    return WireCoding::read<T>(text).has_value();
}

TEST(WireRecords, RefuseWhatTheirRulesRefuse) {
    // The second value names the fault the row is about. Values are not converted to fit: "true"
    // is no flag, "22" is no port, and 1.5 is no percentage. The exit code 2147483648 is one more
    // than a signed 32-bit integer holds. Names match by exact case, so "FolderTrust" is refused
    // as a hint.
    const std::pair<bool, const char*> rows[] = {
        {decodes<WireFileEntry>(R"({"name":"f","path":"/f"})"), "file entry without isDirectory"},
        {decodes<WireSuggestion>(R"({"name":"m","detail":"d","isBuiltin":"true"})"), "isBuiltin as text"},
        {decodes<WireDisplay>(R"({"state":"sleeping"})"), "unknown display state"},
        {decodes<WireDisplay>(R"({"state":"exited","code":2147483648})"), "exit code beyond 32 bits"},
        {decodes<WireLimit>(R"({"usedPercent":1.5})"), "fractional percentage"},
        {decodes<WireHint>(R"({"kind":"FolderTrust"})"), "unknown hint"},
        {decodes<WireHello>(R"({"nodeID":"00112233-4455-6677-8899-aabbccddeeff","name":"n","os":"o",)"
                            R"("version":"v","protocolVersion":1.5,"home":"/","roots":[],"models":[],)"
                            R"("permissionModes":[],"efforts":[]})"),
         "fractional protocol version"},
        {decodes<WirePermission>(R"({"id":"00112233-4455-6677-8899-aabbccddeeff","toolName":"t",)"
                                 R"("displayName":"d","title":"t","answerableQuestion":false})"),
         "permission without input"},
        {decodes<WireControlReport>(R"({"verdict":"ok","reasons":[],"mappingVariesByDestination":false,)"
                                    R"("tcp":{"ok":true},"udp":{"ok":true},"selfConnect":{"tried":true,"ok":true},)"
                                    R"("localTCPPort":"80"})"),
         "port as text"},
        {decodes<WireNet>(R"({"phase":"on","machines":[]})"), "unknown phase"},
        {decodes<WireNet>(R"({"phase":"off"})"), "net without machines"},
        {decodes<WireNodeSettings>(R"({"allowShells":"false"})"), "settings flag as text"},
        {decodes<WireNodeSettingsChange>(R"({"allowShells":"false"})"), "change flag as text"},
        {decodes<WireNodeSettingsChange>(R"({"effort":3})"), "change text as number"},
        {decodes<WireShell>(R"({"id":"00112233-4455-6677-8899-aabbccddeeff"})"), "shell without title"},
        {decodes<WirePort>(R"({"id":"00112233-4455-6677-8899-aabbccddeeff","machine":"m","machineName":"n",)"
                           R"("port":1,"localPort":2})"),
         "port without connections"},
        {decodes<WireListeningPort>(R"({"port":"22","process":"p","address":"a"})"), "listening port as text"},
    };
    // The texts were all read while the table was built, so one that was wrongly accepted does not
    // stop the others from being reported.
    for (const auto& [decoded, what] : rows)
        EXPECT_FALSE(decoded) << what;
}

TEST(WireRecords, ReadAbsentAndNullAsTheirRulesSay) {
    // For an optional field null means the same as a missing key: the size stays unset and does
    // not become 0.
    EXPECT_EQ(WireCoding::read<WireFileEntry>(R"({"name":"f","path":"/f","isDirectory":false,"size":null})"),
              (WireFileEntry{"f", "/f", false}));
    // A count is accepted next to idle. Reading checks each field by itself and does not tie the
    // count to a particular state.
    EXPECT_EQ(WireCoding::read<WireDisplay>(R"({"state":"idle","count":2})"),
              (WireDisplay{WireDisplay::State::idle, 2}));
    EXPECT_EQ(WireCoding::fromRawValue<WireState::Setup>("notLoggedIn"), WireState::Setup::notLoggedIn);
    // Raw values match by exact case, and an unknown one gives nullopt instead of an error.
    EXPECT_EQ(WireCoding::fromRawValue<WireState::Setup>("NotLoggedIn"), std::nullopt);
    // The expiry is kept as the text that came, with its half second and its +09:00 offset, and is
    // not turned into a date.
    EXPECT_EQ(WireCoding::read<WireNetInvite>(R"({"code":"vantle1.x","expiresAt":"2026-01-01T00:00:00.5+09:00"})"),
              (WireNetInvite{"vantle1.x", "2026-01-01T00:00:00.5+09:00"}));
    EXPECT_EQ(WireCoding::read<WirePort>(R"({"id":"00112233-4455-6677-8899-aabbccddeeff","machine":"m",)"
                                         R"("machineName":"n","port":1,"localPort":2,"connections":0})")
                  ->label,
              std::nullopt);

    // A permission request that came without input is still sent and still readable.
    auto permission = WireCoding::read<WirePermission>(
        R"({"id":"00112233-4455-6677-8899-aabbccddeeff","toolName":"t","displayName":"d","title":"t",)"
        R"("input":null,"answerableQuestion":false})");
    // The next line looks inside the result, so the test stops here if reading failed, and shows
    // the reason.
    ASSERT_TRUE(permission) << permission.error().what();
    // For a field that holds any JSON, null is a value like others and reads as the empty
    // WireJSON. Only a missing key is refused, as the table of refusals shows.
    EXPECT_EQ(permission->input, WireJSON());
}

TEST(WireHello, SupportsOnlyTheExactFeaturesItLists) {
    // The closing brace is left off so that each case below can add its own ending, with or
    // without further keys.
    const char* base = R"({"nodeID":"00112233-4455-6677-8899-aabbccddeeff","name":"n","os":"o","version":"v",)"
                       R"("protocolVersion":1,"home":"/","roots":[],"models":[],"permissionModes":[],"efforts":[])";
    auto without = WireCoding::read<WireHello>(std::string(base) + "}");
    auto nulls = WireCoding::read<WireHello>(std::string(base) + R"(,"features":null,"viaPeer":null})");
    auto empty = WireCoding::read<WireHello>(std::string(base) + R"(,"features":[]})");
    auto shells = WireCoding::read<WireHello>(std::string(base) + R"(,"features":["shells"]})");
    // All four results are followed without another check from here on, so each must hold a value.
    ASSERT_TRUE(without && nulls && empty && shells);
    // A null for features or viaPeer reads the same as no key, so the two greetings are equal.
    EXPECT_EQ(*without, *nulls);
    // A node that sends no list is treated like one that sends an empty list: it supports nothing.
    EXPECT_FALSE(without->supports(WireFeature::shells));
    EXPECT_FALSE(empty->supports(WireFeature::shells));
    EXPECT_TRUE(shells->supports(WireFeature::shells));
    // Features are compared as exact text, so another case is another feature.
    EXPECT_FALSE(shells->supports("Shells"));
    // The text on the wire is shorter than the constant's name. A node listing "importWorkspaces"
    // would not match it.
    EXPECT_EQ(WireFeature::importWorkspaces, "import");
}

TEST(WireNodeSettings, ReadingFillsTheDefaults) {
    // As the first test's text shows, shells and the screen are allowed by default and bypassing
    // permissions is not.
    const WireNodeSettings defaults{};
    // These flags are not optional, yet a missing one is no error here, unlike the required fields
    // of other records. It takes its default, and so does a null in the next check.
    EXPECT_EQ(WireCoding::read<WireNodeSettings>("{}"), defaults);
    EXPECT_EQ(WireCoding::read<WireNodeSettings>(
                  R"({"allowShells":null,"allowScreen":null,"allowBypassPermissions":null})"),
              defaults);
    // The flag that is given replaces its default while the other two keep theirs, so allowShells
    // is still true.
    EXPECT_EQ(WireCoding::read<WireNodeSettings>(R"({"allowScreen":false,"model":"opus"})"),
              (WireNodeSettings{.model = "opus", .allowScreen = false}));
}

TEST(WireNodeSettingsChange, NullResetsATextAndLeavesAFlagAlone) {
    // An empty object asks for no change at all, which is what isEmpty reports.
    EXPECT_TRUE(WireCoding::read<WireNodeSettingsChange>("{}")->isEmpty());
    // A flag has no third value that could mean a reset, so null counts as not mentioned.
    EXPECT_TRUE(WireCoding::read<WireNodeSettingsChange>(R"({"allowScreen":null})")->isEmpty());
    // For a text, null and a missing key differ: null asks for a reset and is held as the empty
    // string, while a missing key leaves the setting alone.
    auto reset = WireCoding::read<WireNodeSettingsChange>(R"({"model":null})");
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->model, "");
    EXPECT_FALSE(reset->isEmpty());
    // The reset is written as "" because an unset text leaves no key, and then the request would
    // be lost. Reading "" gives the same change again, so it survives being passed on.
    EXPECT_EQ(WireCoding::write(*reset), R"({"model":""})");
    EXPECT_EQ(WireCoding::read<WireNodeSettingsChange>(WireCoding::write(*reset)), *reset);
    // An empty path is a request to reset and an unset one is no request, so the two must never
    // compare equal.
    EXPECT_NE(WireNodeSettingsChange{.claudePath = ""}, WireNodeSettingsChange{});
}

TEST(WireSetupAction, RawValuesAreExact) {
    EXPECT_EQ(WireCoding::fromRawValue<WireSetupAction>("loginConsole"), WireSetupAction::loginConsole);
    EXPECT_EQ(WireCoding::fromRawValue<WireSetupAction>("LOGIN"), std::nullopt);
    // The trailing space is not trimmed, so the text matches no action.
    EXPECT_EQ(WireCoding::fromRawValue<WireSetupAction>("login "), std::nullopt);
    // The other direction, from the action to its text, which has to be the same spelling that
    // reading accepts.
    EXPECT_EQ(WireCoding::rawValue(WireSetupAction::recheck), "recheck");
}

} // namespace
} // namespace vantle::WireRecordTests
