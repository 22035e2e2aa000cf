#include "VantleNodeKit/Net/MeshMark.h"

#include "Platform/ConstantTime.h"
#include "Platform/Digest.h"
#include "Platform/Random.h"

namespace vantle {

namespace {

std::string headerValue(const HTTPHeadText::Headers& headers, const char* name) {
    const auto found = headers.find(HTTPHeadText::lowercased(name));
    return found == headers.end() ? std::string() : found->second;
}

} // namespace

MeshMark::MeshMark() : storedSecret(Random::secretHex()) {}

std::optional<MeshPeer> MeshMark::peer(const HTTPHeadText::Headers& headers) const {
    const auto presented = headers.find(HTTPHeadText::lowercased(header));
    // An empty secret would be matched by an empty header.
    if (presented == headers.end() || storedSecret.empty())
        return std::nullopt;
    // Hashing both sides first gives the comparison equal lengths whatever was presented.
    if (!ConstantTime::equal(Digest::sha256Hex(presented->second), Digest::sha256Hex(storedSecret)))
        return std::nullopt;
    return MeshPeer{headerValue(headers, peerIDHeader), headerValue(headers, peerNameHeader)};
}

} // namespace vantle
