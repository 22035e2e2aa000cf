/*
 * Checks how a typed prompt becomes a slash-command query and how that query turns into an ordered
 * list of suggestions. A prompt first passes through query(), which yields lower-cased text or
 * nothing, and suggestions() then matches that text against the built-in names and the caller's
 * command and skill lists. The tests compare whole name lists, so order and duplicates count as
 * much as membership.
 */
#include "Core/SlashCommands.h"

#include <gtest/gtest.h>

namespace vantle::SlashCommandsTests {

namespace {

std::vector<std::string> names(const std::vector<SlashCommands::Suggestion>& suggestions) {
    std::vector<std::string> result;
    for (const auto& suggestion : suggestions)
        result.push_back(suggestion.name);
    return result;
}

TEST(SlashCommands, EmptyQueryOffersBuiltinsThenSkillsThenCommands) {
    // "compact" and "exit" are also built in and "review" and "plug:deploy" are also skills, yet
    // each is expected once, under the earlier group. The 14 built-ins fill indexes 0 to 13, so
    // the indexes below shift when a built-in is added.
    const auto result = SlashCommands::suggestions("", {"compact", "zeta", "review", "plug:deploy", "exit"},
                                                   {"review", "plug:deploy"});
    EXPECT_EQ(names(result),
              (std::vector<std::string>{"add-dir", "compact", "exit", "export", "help", "hooks", "login",
                                        "logout", "memory", "permissions", "resume", "status", "statusline",
                                        "theme", "plug:deploy", "review", "zeta"}));
    EXPECT_EQ(result[1], (SlashCommands::Suggestion{"compact", "대화를 요약해 컨텍스트 줄이기", true}));
    EXPECT_EQ(result[14], (SlashCommands::Suggestion{"plug:deploy", "플러그인 스킬", false}));
    EXPECT_EQ(result[15], (SlashCommands::Suggestion{"review", "스킬", false}));
    EXPECT_EQ(result[16], (SlashCommands::Suggestion{"zeta", "명령", false}));
}

TEST(SlashCommands, PrefixMatchesComeBeforeInnerMatchesWhateverTheGroup) {
    const auto result =
        SlashCommands::suggestions("re", {"plug:release", "core", "Reindex", "prepare", "memo"}, {"prepare"});
    // "resume" is built in, "plug:release" matches after its ":", "Reindex" lower-cased; then the
    // inner matches: "prepare" (a skill) before "core" (a command).
    EXPECT_EQ(names(result),
              (std::vector<std::string>{"resume", "Reindex", "plug:release", "prepare", "core"}));
    EXPECT_EQ(result[2].detail, "플러그인 명령");
}

TEST(SlashCommands, UpperCaseQueryMatchesNothing) {
    // Names are lower-cased for matching but the query is not, so callers must pass text that
    // query() has already lowered.
    EXPECT_TRUE(SlashCommands::suggestions("RE", {"review"}, {}).empty());
}

TEST(SlashCommands, QueryOfATypedPrompt) {
    // An empty string means a bare slash and offers everything, while nullopt means no query at
    // all. White space ends the query, including the ideographic space U+3000 spelled out in bytes
    // here; the literal is split so that "b" is not read as part of the hex escape.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"/", ""},
        {"/ReView", "review"},
        {"/review now", std::nullopt},
        {"review", std::nullopt},
        {"/a\xE3\x80\x80"
         "b",
         std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SlashCommands::query(text), expected) << text;
}

} // namespace

} // namespace vantle::SlashCommandsTests
