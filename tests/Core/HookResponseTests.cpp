/*
 * Fixes the text of the replies HookResponse builds: the empty acknowledgement, allow, deny and
 * the answer to a question. Most are compared as strings, so key order, spacing and escaping count
 * as much as content.
 */
#include "Core/HookResponse.h"

#include <gtest/gtest.h>

namespace vantle::HookResponseTests {
namespace {

JSONValue json(std::string_view text) {
    return *JSONValue::decode(text);
}

TEST(HookResponse, DecisionBodiesAreTheOnesClaudeAccepts) {
    // The acknowledgement is no text at all, not an empty JSON object.
    EXPECT_EQ(HookResponse::acknowledge(), "");
    EXPECT_EQ(
        HookResponse::permission({PermissionDecision::Allow{}}),
        R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})");
    EXPECT_EQ(
        HookResponse::permission({PermissionDecision::Deny{HookResponse::denialMessage}}),
        R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"사용자가 Vantle Code에서 거부했어요."},)"
        R"("hookEventName":"PermissionRequest"}})");
}

TEST(HookResponse, AnswerPassesQuestionsAndAnswersThrough) {
    // The body claude accepted in a recorded session, byte for byte.
    JSONValue questions = json(R"([{"header":"Colour","multiSelect":false,"options":[)"
                               R"({"description":"A warm red button","label":"Red"},)"
                               R"({"description":"A calm blue button","label":"Blue"}],)"
                               R"("question":"Which colour should the button be?"}])");
    // An answer is keyed by the full text of its question, so both have to match exactly.
    EXPECT_EQ(
        HookResponse::answer(questions, {{"Which colour should the button be?", "Blue"}}),
        R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":)"
        R"({"Which colour should the button be?":"Blue"},"questions":[{"header":"Colour","multiSelect":false,)"
        R"("options":[{"description":"A warm red button","label":"Red"},{"description":"A calm blue button",)"
        R"("label":"Blue"}],"question":"Which colour should the button be?"}]}},)"
        R"("hookEventName":"PermissionRequest"}})");

    // With nothing asked or answered, both members must still be there, as an empty object and an
    // empty array. This reply is parsed so that updatedInput can be checked alone.
    auto empty = json(HookResponse::answer(JSONValue(JSONValue::Array{}), {}));
    const JSONValue* updated =
        empty.subscript("hookSpecificOutput")->subscript("decision")->subscript("updatedInput");
    EXPECT_EQ(*updated, json(R"({"answers":{},"questions":[]})"));
}

} // namespace
} // namespace vantle::HookResponseTests
