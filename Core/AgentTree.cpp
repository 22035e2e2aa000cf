/*
 * Folds hook events one at a time into the list of sub-agents and pairs sub-agents with the calls
 * that launched them. A launching call waits in `unclaimed`; a starting sub-agent takes one from
 * there, or from `announced` when the call's completion came first, and a later completion can
 * correct the pairing. Calls are dropped when they fail or their caller's turn ends. Events must
 * be applied in arrival order, because pairing depends on what is already waiting.
 */
#include "Core/AgentTree.h"

#include <algorithm>
#include <ranges>
#include <unordered_map>
#include <unordered_set>

namespace vantle {

namespace {

// Agent types are ASCII names ("Explore", "general-purpose").
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Folds only A to Z, so the result does not depend on the locale, and a negative char is no
    // problem as it would be for std::tolower.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> textMember(const JSONValue& input, const char* key) {
    const JSONValue* member = input.subscript(key);
    const std::string* text = member ? member->stringValue() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The call must carry a tool use id, which is read unchecked. A missing or non-string type becomes
// "general-purpose", so that takeCall has a type to match.
AgentCall callOf(const ToolCall& call, const std::optional<std::string>& callerID) {
    return {*call.toolUseID, callerID, textMember(call.input, "subagent_type").value_or("general-purpose"),
            textMember(call.input, "description")};
}

// Removes the most recent entry for `call`: by tool use id, else by name.
void removeLatest(std::vector<ToolCall>& running, const ToolCall& call) {
    auto latest = [&](auto matches) {
        auto found = std::ranges::find_if(running | std::views::reverse, matches);
        if (found == running.rend())
            return false;
        // A reverse iterator's base lies one element further on: with B found in [A, B, C],
        // found.base() is C and std::next(found).base() is B.
        running.erase(std::next(found).base());
        return true;
    };
    // An id that is not in the list falls through to the name as well. If neither matches, the
    // list stays as it is.
    if (call.toolUseID && latest([&](const ToolCall& t) { return t.toolUseID == call.toolUseID; }))
        return;
    latest([&](const ToolCall& t) { return t.name == call.name; });
}

// A sub-agent first learnt of at `at`, with nothing else known yet.
AgentNode newNode(const std::string& id, const std::string& type, AgentTree::Time at) {
    AgentNode node;
    node.id = id;
    node.type = type;
    node.startedAt = at;
    return node;
}

} // namespace

AgentTree AgentTree::applying(const HookEnvelope& envelope, Time at) const& {
    AgentTree next = *this;
    next.apply(envelope, at);
    return next;
}

AgentTree AgentTree::applying(const HookEnvelope& envelope, Time at) && {
    apply(envelope, at);
    // `*this` is an lvalue even in this overload; without the move the whole tree would be copied.
    return std::move(*this);
}

void AgentTree::apply(const HookEnvelope& envelope, Time at) {
    const HookEvent& event = envelope.event;
    // Tested before toolCall(), so the next branch never sees a starting tool and can treat its
    // call as completed.
    if (auto pre = event.as<HookEvent::PreToolUse>()) {
        startTool(pre->call, envelope, at);
        if (pre->call.startsSubagent() && pre->call.toolUseID)
            unclaimed.push_back(callOf(pre->call, envelope.agentID));
    } else if (const ToolCall* call = event.toolCall()) {
        finishTool(*call, envelope.agentID);
        if (call->startsSubagent() && call->toolUseID) {
            // A completion that neither names a sub-agent nor failed leaves the call waiting for a
            // later start.
            if (call->spawnedAgentID)
                confirm(*call->spawnedAgentID, *call->toolUseID);
            else if (event.is<HookEvent::PostToolUseFailure>())
                // The call failed, so no sub-agent will ever claim it; left behind it would be
                // handed to the next sub-agent that starts.
                takeCallOf(*call->toolUseID);
        }
    } else if (auto started = event.as<HookEvent::SubagentStart>()) {
        start(started->agentID, started->agentType, at);
    } else if (auto stopped = event.as<HookEvent::SubagentStop>()) {
        stop(*stopped, at);
        forgetCallsOf(stopped->agentID);
    } else if (event.is<HookEvent::Stop>() || event.is<HookEvent::StopFailure>()) {
        mainTools.clear();
        forgetCallsOf(envelope.agentID);
    }
}

// By the end of an agent's turn every sub-agent it called has started or been announced, so a
// call of it still unclaimed was refused (a denied call gets no completion hook) or cut short.
// Left behind it would be handed to the next sub-agent that starts.
void AgentTree::forgetCallsOf(const std::optional<std::string>& callerID) {
    // Two absent ids compare equal, so an absent callerID drops the main agent's calls and keeps
    // those made by sub-agents.
    std::erase_if(unclaimed, [&](const AgentCall& call) { return call.callerID == callerID; });
}

void AgentTree::startTool(const ToolCall& call, const HookEnvelope& envelope, Time at) {
    if (!envelope.agentID) {
        mainTools.push_back(call);
        return;
    }
    AgentNode* node = find(*envelope.agentID);
    if (!node) {
        // A sub-agent's tool may report before its SubagentStart; without a type it is dropped.
        if (!envelope.agentType || envelope.agentType->empty())
            return;
        agents.push_back(newNode(*envelope.agentID, *envelope.agentType, at));
        // Taken only after the push_back, which may reallocate `agents` and invalidate earlier
        // pointers into it.
        node = &agents.back();
    }
    node->runningTools.push_back(call);
    node->toolCount += 1;
}

void AgentTree::finishTool(const ToolCall& call, const std::optional<std::string>& agentID) {
    if (!agentID) {
        removeLatest(mainTools, call);
    } else if (AgentNode* node = find(*agentID)) {
        removeLatest(node->runningTools, call);
    }
}

void AgentTree::start(const std::string& agentID, const std::string& agentType, Time at) {
    // A sub-agent already added by an early tool hook claims nothing here; its call stays in
    // `unclaimed`, where confirm can still find it by id.
    if (find(agentID))
        return;
    std::optional<AgentCall> call;
    bool background = false;
    // The completion came before the start, so the call did not wait for the sub-agent's work: it
    // runs in the background, and its call is known by id rather than matched by type.
    if (auto found = announced.find(agentID); found != announced.end()) {
        call = std::move(found->second);
        announced.erase(found);
        background = true;
    } else {
        call = takeCall(agentType);
    }
    AgentNode node = newNode(agentID, agentType, at);
    node.runsInBackground = background;
    if (call) {
        node.parentID = call->callerID;
        node.toolUseID = call->toolUseID;
        node.description = call->description;
    }
    agents.push_back(std::move(node));
}

void AgentTree::confirm(const std::string& agentID, const std::string& toolUseID) {
    // Taken before the node is looked up, so that the call leaves `unclaimed` whether or not the
    // sub-agent has started.
    std::optional<AgentCall> call = takeCallOf(toolUseID);
    AgentNode* node = find(agentID);
    if (!node) {
        // If the call was not waiting, a bare one keeps at least the tool use id for start to put
        // on the node.
        announced.insert_or_assign(agentID,
                                   call.value_or(AgentCall{toolUseID, std::nullopt, "", std::nullopt}));
        return;
    }
    // The completion's id outranks a match by type: a node that took t1 is moved to t2 when t2
    // names it and is still unclaimed. A node without a call gets its call here too.
    if (call && node->toolUseID != toolUseID) {
        node->toolUseID = call->toolUseID;
        node->parentID = call->callerID;
        node->description = call->description;
    }
    // The call returned while the sub-agent still works.
    if (node->status == AgentNode::Status::running)
        node->runsInBackground = true;
}

void AgentTree::stop(const HookEvent::SubagentStop& stopped, Time at) {
    AgentNode* node = find(stopped.agentID);
    if (!node) {
        // A sub-agent first heard of when it stops starts and ends at the same instant, so its
        // elapsed time is 0.
        agents.push_back(newNode(stopped.agentID, stopped.agentType, at));
        node = &agents.back();
    }
    // Applies to a node in any state: a stop that arrives after an interrupt turns it into a
    // finished one with a new end time.
    node->status = AgentNode::Status::finished;
    node->endedAt = at;
    node->runningTools.clear();
    node->lastMessage = stopped.lastMessage;
    node->transcriptPath = stopped.transcriptPath;
}

AgentTree AgentTree::interrupted(Time at) const {
    return interrupting(at, false);
}

AgentTree AgentTree::ended(Time at) const {
    return interrupting(at, true);
}

AgentTree AgentTree::interrupting(Time at, bool background) const {
    AgentTree next = *this;
    next.mainTools.clear();
    for (AgentNode& node : next.agents) {
        // Nodes that have already ended keep their status and end time, so ending the session
        // after an interrupt changes only what still ran.
        if (node.status != AgentNode::Status::running || (node.runsInBackground && !background))
            continue;
        node.status = AgentNode::Status::interrupted;
        node.endedAt = at;
        node.runningTools.clear();
    }
    return next;
}

std::vector<AgentTree::Row> AgentTree::rows() const {
    // The views here and in `children` point into the ids in `agents`, which this const method
    // leaves unchanged.
    std::unordered_set<std::string_view> ids;
    for (const AgentNode& node : agents)
        ids.insert(node.id);
    std::unordered_map<std::string_view, std::vector<const AgentNode*>> children;
    std::vector<const AgentNode*> top;
    for (const AgentNode& node : agents) {
        // A node whose parent is not in the list goes to the top level instead of vanishing from
        // the rows.
        if (node.parentID && ids.contains(*node.parentID))
            children[*node.parentID].push_back(&node);
        else
            top.push_back(&node);
    }
    // Depth first without recursion; a stack of pending nodes, the next one on top.
    std::vector<Row> rows;
    std::vector<std::pair<const AgentNode*, int>> pending;
    // Pushed in reverse so that the first seen is popped first. For top nodes A and B, where A has
    // the child C, the stack holds B, A; popping A pushes C, and the rows are A 0, C 1, B 0.
    for (const AgentNode* node : top | std::views::reverse)
        pending.emplace_back(node, 0);
    while (!pending.empty()) {
        // Copied out of the stack, since pop_back destroys the entry.
        auto [node, depth] = pending.back();
        pending.pop_back();
        rows.push_back({*node, depth});
        auto found = children.find(node->id);
        if (found == children.end())
            continue;
        for (const AgentNode* child : found->second | std::views::reverse)
            pending.emplace_back(child, depth + 1);
    }
    return rows;
}

int AgentTree::runningCount() const {
    return static_cast<int>(std::ranges::count(agents, AgentNode::Status::running, &AgentNode::status));
}

const AgentNode* AgentTree::agent(std::string_view forToolUseID) const {
    // Nodes without a tool use id never match, as an absent optional is unequal to any string. The
    // returned pointer lasts only until `agents` changes.
    auto found =
        std::ranges::find_if(agents, [&](const AgentNode& node) { return node.toolUseID == forToolUseID; });
    return found == agents.end() ? nullptr : &*found;
}

AgentNode* AgentTree::find(std::string_view agentID) {
    auto found = std::ranges::find(agents, agentID, &AgentNode::id);
    return found == agents.end() ? nullptr : &*found;
}

std::optional<AgentCall> AgentTree::takeCall(std::string_view agentType) {
    if (unclaimed.empty())
        return std::nullopt;
    auto found = std::ranges::find_if(
        unclaimed, [&](const AgentCall& call) { return equalIgnoringCase(call.type, agentType); });
    // With no call of that type the oldest one is taken. With t1 "Explore" and t2 "Plan" waiting,
    // "plan" takes t2 and "other" takes t1.
    if (found == unclaimed.end())
        found = unclaimed.begin();
    AgentCall call = std::move(*found);
    unclaimed.erase(found);
    return call;
}

std::optional<AgentCall> AgentTree::takeCallOf(std::string_view toolUseID) {
    // Matches the exact id with no fallback, so a completion never removes another call.
    auto found = std::ranges::find(unclaimed, toolUseID, &AgentCall::toolUseID);
    if (found == unclaimed.end())
        return std::nullopt;
    AgentCall call = std::move(*found);
    unclaimed.erase(found);
    return call;
}

} // namespace vantle
