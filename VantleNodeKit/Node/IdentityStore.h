#pragma once

#include "VantleNodeKit/Net/NodeIdentity.h"

#include <mutex>

namespace vantle {

// The node's current identity, shared with the HTTP threads so that they can read the id and name
// without entering the node's actor. The lock is held only to copy or replace the value.
class IdentityStore {
public:
    explicit IdentityStore(NodeIdentity identity) : identity(std::move(identity)) {}

    NodeIdentity value() const {
        std::lock_guard guard(lock);
        return identity;
    }
    void replace(NodeIdentity renamed) {
        std::lock_guard guard(lock);
        identity = std::move(renamed);
    }

private:
    mutable std::mutex lock;
    NodeIdentity identity;
};

} // namespace vantle
