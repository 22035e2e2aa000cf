/*
 * Assembles one wire permission from a pending request. Display texts come from ToolSummary, the
 * shell command from WireToolBuilder, the diff from TextDiff by way of WireHunks, and the raw
 * input from WireJSONBuilder, so the same input is read several times for different fields. The
 * questions are converted by the local helpers.
 */
#include "VantleNodeKit/WireBuilders/WirePermissionBuilder.h"

#include "Core/TextDiff.h"
#include "Core/ToolSummary.h"
#include "VantleNodeKit/WireBuilders/WireHunks.h"
#include "VantleNodeKit/WireBuilders/WireJSONBuilder.h"
#include "VantleNodeKit/WireBuilders/WireToolBuilder.h"

namespace vantle {
namespace {

// Options keep their order, and a question without options gives an empty list, unlike the list of
// questions itself, which is then left out.
WireQuestion wireQuestion(const UserQuestion& question) {
    WireQuestion wire{
        .question = question.question, .header = question.header, .multiSelect = question.multiSelect};
    wire.options.reserve(question.options.size());
    for (const UserQuestion::Option& option : question.options) {
        wire.options.push_back({option.label, option.description});
    }
    return wire;
}

// Absent rather than empty: only a question tool's request asks any.
std::optional<std::vector<WireQuestion>> wireQuestions(const std::vector<UserQuestion>& questions) {
    if (questions.empty()) {
        return std::nullopt;
    }
    std::vector<WireQuestion> wire;
    wire.reserve(questions.size());
    for (const UserQuestion& question : questions) {
        wire.push_back(wireQuestion(question));
    }
    return wire;
}

} // namespace

WirePermission WirePermissionBuilder::build(const PendingPermission& request,
                                            const std::optional<std::string>& cwd) {
    // Command and diff depend on the tool: a request that is not a "Bash" call has no command, and
    // one for which TextDiff finds no hunks has no diff. The full input goes along in either case.
    return {.id = request.id,
            .agentID = request.agentID,
            .toolName = request.toolName,
            .displayName = ToolSummary::displayName(request.toolName),
            .title = ToolSummary::title(request.toolName, request.input, cwd),
            .command = WireToolBuilder::shellCommand(request.toolName, request.input),
            .diff = WireHunks::from(TextDiff::forTool(request.toolName, request.input, {})),
            .input = WireJSONBuilder::from(request.input),
            .questions = wireQuestions(request.questions()),
            .answerableQuestion = request.isAnswerableQuestion()};
}

} // namespace vantle
