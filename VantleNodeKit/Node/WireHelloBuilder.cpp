/*
 * Assembles the hello message from the caller's identity, home and roots, the constants and
 * features of NodeInfo, and three lists of choices. Each list is built anew per call by walking
 * the matching core type, so a new case there shows up here without a change.
 */
#include "VantleNodeKit/Node/WireHelloBuilder.h"

#include "Core/EffortLevel.h"
#include "Core/ModelChoice.h"
#include "Core/PermissionMode.h"
#include "VantleNodeKit/Node/NodeInfo.h"

namespace vantle {
namespace {

// Copies the view, so the choice owns its text.
std::string text(std::string_view view) {
    return std::string(view);
}

// Every key for a model.
std::vector<WireChoice> models() {
    std::vector<WireChoice> choices;
    for (ModelChoice model : ModelChoice::allCases()) {
        // Filled by position, so this depends on the order of WireChoice's fields; the two lists
        // below name theirs.
        choices.push_back(
            {text(model.rawValue()), text(model.title()), text(model.detail()), model.command()});
    }
    return choices;
}

// Only value and title for a mode, though a mode has a detail too.
std::vector<WireChoice> permissionModes() {
    std::vector<WireChoice> choices;
    // Walks selectable() rather than every case, so only the modes it returns are offered.
    for (PermissionMode mode : PermissionMode::selectable()) {
        choices.push_back({.value = text(mode.rawValue()), .title = text(mode.title())});
    }
    return choices;
}

// No detail for an effort level.
std::vector<WireChoice> efforts() {
    std::vector<WireChoice> choices;
    for (EffortLevel effort : EffortLevel::allCases()) {
        choices.push_back(
            {.value = text(effort.rawValue()), .title = text(effort.title()), .command = effort.command()});
    }
    return choices;
}

} // namespace

WireHello WireHelloBuilder::build(const UUID& nodeID, std::string name, std::string home,
                                  std::vector<std::string> roots) {
    // The strings and roots are moved out of the by-value parameters, so they must not be read
    // afterwards.
    return {.nodeID = nodeID,
            .name = std::move(name),
            .os = NodeInfo::os(),
            .version = NodeInfo::version,
            .protocolVersion = NodeInfo::protocolVersion,
            .home = std::move(home),
            .roots = std::move(roots),
            .models = models(),
            .permissionModes = permissionModes(),
            .efforts = efforts(),
            .features = NodeInfo::features()};
}

} // namespace vantle
