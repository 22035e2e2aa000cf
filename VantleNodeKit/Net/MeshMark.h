#pragma once

#include "VantleNodeKit/Net/MeshPeer.h"
#include "VantleNodeKit/Transport/HTTPHeadText.h"

#include <optional>
#include <ostream>
#include <string>

namespace vantle {

// The secret that the node and its mesh helper share for one run of the node. The helper is given it at
// start and sends it back on every request it relays from another machine, which is how such a request,
// arriving from 127.0.0.1 like a local one, is told apart. It is never stored, printed or logged.
class MeshMark {
public:
    static constexpr const char* header = "X-Vantle-Mesh";
    static constexpr const char* peerIDHeader = "X-Vantle-Peer-ID";
    static constexpr const char* peerNameHeader = "X-Vantle-Peer-Name";
    static constexpr const char* environmentKey = "VANTLE_MESH_SECRET";

    // A new secret: 32 random bytes as 64 lower-case hex digits.
    MeshMark();
    // A mark with a secret made elsewhere.
    explicit MeshMark(std::string secret) : storedSecret(std::move(secret)) {}

    const std::string& secret() const { return storedSecret; }

    // The calling machine when the headers (names in lower case) carry this mark; none for a direct
    // request. Compared through hashes in constant time, so the reply's timing tells nothing of it.
    std::optional<MeshPeer> peer(const HTTPHeadText::Headers& headers) const;

    // The printable form, which never shows the secret.
    std::string description() const { return "MeshMark(…)"; }
    friend std::ostream& operator<<(std::ostream& stream, const MeshMark& mark) {
        return stream << mark.description();
    }

private:
    std::string storedSecret;
};

} // namespace vantle
