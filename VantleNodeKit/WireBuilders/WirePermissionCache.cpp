/*
 * Answers each call from stored entries where it can and moves the entries it used into a fresh
 * map, which then replaces the old one.
 */
#include "VantleNodeKit/WireBuilders/WirePermissionCache.h"

#include "VantleNodeKit/WireBuilders/WirePermissionBuilder.h"

namespace vantle {

std::vector<WirePermission> WirePermissionCache::build(const std::vector<PendingPermission>& requests,
                                                       const std::optional<std::string>& cwd) {
    // The titles inside the stored wire forms depend on the folder, so another folder makes them
    // all stale.
    if (cwd != folder) {
        entries.clear();
        folder = cwd;
    }
    std::map<UUID, Entry> kept;
    std::vector<WirePermission> wire;
    wire.reserve(requests.size());
    for (const PendingPermission& request : requests) {
        auto known = entries.find(request.id);
        if (known == entries.end() || known->second.request != request) {
            known =
                entries
                    .insert_or_assign(request.id, Entry{request, WirePermissionBuilder::build(request, cwd)})
                    .first;
        }
        // Copied before the entry moves: with a repeated id, the insert below fails and destroys
        // the moved entry.
        wire.push_back(known->second.wire);
        kept.insert(entries.extract(known));
    }
    entries = std::move(kept);
    return wire;
}

} // namespace vantle
