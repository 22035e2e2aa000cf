/*
 * Translates a tool's diff hunks into their wire counterparts, keeping the order, each hunk's
 * newStart and each line's text; wireKind maps the kind of each line.
 */
#include "VantleNodeKit/WireBuilders/WireHunks.h"

namespace vantle {
namespace {

WireDiffLine::Kind wireKind(DiffLine::Kind kind) {
    switch (kind) {
    case DiffLine::Kind::added:
        return WireDiffLine::Kind::added;
    case DiffLine::Kind::removed:
        return WireDiffLine::Kind::removed;
    // Leaving the switch here lets the final return also serve a value outside the enumerators,
    // which then shows as context.
    case DiffLine::Kind::context:
        break;
    }
    return WireDiffLine::Kind::context;
}

} // namespace

std::optional<std::vector<WireHunk>> WireHunks::from(const std::vector<DiffHunk>& hunks) {
    if (hunks.empty()) {
        return std::nullopt;
    }
    std::vector<WireHunk> wire;
    wire.reserve(hunks.size());
    for (const DiffHunk& hunk : hunks) {
        // The hunk is placed in the vector first and filled there, so its lines are not copied a
        // second time.
        WireHunk& converted = wire.emplace_back(WireHunk{.newStart = hunk.newStart});
        converted.lines.reserve(hunk.lines.size());
        for (const DiffLine& line : hunk.lines) {
            converted.lines.push_back({wireKind(line.kind), line.text});
        }
    }
    return wire;
}

} // namespace vantle
