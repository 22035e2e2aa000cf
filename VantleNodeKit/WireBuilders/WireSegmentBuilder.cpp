/*
 * Turns chat items into wire segments in two steps: ChatSegment::build groups the items, then
 * segment converts each group by visiting its variant. CoreSegment handles the group kinds and
 * hands an item that stands alone to ItemSegment. Both get their tool calls from the ToolMaker
 * they are given, so a caller of segment can decide how calls are made, while build supplies one
 * based on WireToolBuilder.
 */
#include "VantleNodeKit/WireBuilders/WireSegmentBuilder.h"

#include "VantleNodeKit/WireBuilders/WireToolBuilder.h"

namespace vantle {
namespace {

using Kind = WireSegment::Kind;

WireSegment withText(const std::string& id, Kind kind, const std::string& text) {
    return {.id = id, .kind = kind, .text = text};
}

WireSegment withLabel(const std::string& id, std::string label) {
    return {.id = id, .kind = Kind::command, .label = std::move(label)};
}

// "/model opus", or the part that is not empty.
std::string commandLabel(const ChatItem::Command& command) {
    const char* space = command.name.empty() || command.args.empty() ? "" : " ";
    return command.name + space + command.args;
}

// One chat item that stands alone as a segment.
struct ItemSegment {
    // Held by reference, so the visitor must not outlive the maker; here it lives only for one
    // visit.
    const WireSegmentBuilder::ToolMaker& tool;

    WireSegment operator()(const ChatItem::User& user) const {
        return withText(user.id, Kind::user, user.text);
    }
    WireSegment operator()(const ChatItem::Assistant& answer) const {
        return withText(answer.id, Kind::assistant, answer.text);
    }
    WireSegment operator()(const ChatTool& call) const {
        // A call that stands alone is shown as an agent when its tool launches one and as an edit
        // otherwise; the tool's name alone decides, not its input.
        const Kind kind = WireToolBuilder::launchesAgent(call.name) ? Kind::agent : Kind::edit;
        // The offset is 0 because this call is the only item its segment shows.
        return {.id = call.id, .kind = kind, .tools = std::vector<WireTool>{tool(0, call)}};
    }
    WireSegment operator()(const ChatItem::Command& command) const {
        return withLabel(command.id, commandLabel(command));
    }
    WireSegment operator()(const ChatItem::CommandOutput& output) const {
        return {.id = output.id, .kind = Kind::command, .output = WireToolBuilder::cut(output.text)};
    }
    WireSegment operator()(const ChatItem::ShellCommand& shell) const {
        // The prefix marks a shell command, so "ls" gets the label "! ls".
        return withLabel(shell.id, "! " + shell.command);
    }
    WireSegment operator()(const ChatItem::Interrupted& mark) const {
        return {.id = mark.id, .kind = Kind::interrupted};
    }
    WireSegment operator()(const ChatItem::APIError& error) const {
        return withText(error.id, Kind::apiError, error.text);
    }
    WireSegment operator()(const ChatItem::CompactBoundary& mark) const {
        return {.id = mark.id, .kind = Kind::compact};
    }
};

// Converts a core segment by its kind. A kind added to the variant needs an overload here, or the
// visit does not compile.
struct CoreSegment {
    const WireSegmentBuilder::ToolMaker& tool;

    WireSegment operator()(const ChatSegment::Item& item) const {
        return std::visit(ItemSegment{tool}, item.item.value);
    }
    WireSegment operator()(const ChatSegment::Tools& group) const {
        std::vector<WireTool> tools;
        tools.reserve(group.tools.size());
        // The offset counts from the start of this group, not of the chat: the third call of a
        // group gets 2.
        for (std::size_t offset = 0; offset < group.tools.size(); ++offset) {
            tools.push_back(tool(offset, group.tools[offset]));
        }
        return {.id = group.id,
                .kind = Kind::tools,
                .summary = ChatSegment::summary(group.tools),
                .tools = std::move(tools)};
    }
    WireSegment operator()(const ChatSegment::Command& command) const {
        WireSegment wire = withLabel(command.id, command.label);
        // The output stays absent when the command has none, which differs from a command whose
        // output is an empty text.
        if (command.output) {
            wire.output = WireToolBuilder::cut(*command.output);
        }
        return wire;
    }
};

} // namespace

std::vector<WireSegment> WireSegmentBuilder::build(const ChatItems& items,
                                                   const std::optional<std::string>& cwd) {
    // This maker ignores the offset, since the call and the folder are enough here. It captures
    // the folder by reference, which holds because it is used only within this function.
    const ToolMaker tool = [&](std::size_t, const ChatTool& call) {
        return WireToolBuilder::build(call, cwd);
    };
    std::vector<WireSegment> wire;
    for (const ChatSegment& core : ChatSegment::build(items)) {
        wire.push_back(segment(core, tool));
    }
    return wire;
}

WireSegment WireSegmentBuilder::segment(const ChatSegment& segment, const ToolMaker& tool) {
    return std::visit(CoreSegment{tool}, segment.value);
}

std::size_t WireSegmentBuilder::itemCount(const ChatSegment& segment) {
    if (const auto* group = segment.as<ChatSegment::Tools>()) {
        return group->tools.size();
    }
    if (const auto* command = segment.as<ChatSegment::Command>()) {
        // A command and its output are two chat items merged into one segment, so a command with
        // output counts 2. Adding these counts over a list of segments gives the item position
        // where the next segment starts.
        return command->output ? 2 : 1;
    }
    return 1;
}

} // namespace vantle
