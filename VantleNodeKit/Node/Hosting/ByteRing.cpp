/*
 * Fills a string up to the limit, then overwrites it in place from the oldest byte on. Until it is
 * full `start` stays 0, so reading from `start` to the end and then up to `start` gives the right
 * order in both states.
 */
#include "VantleNodeKit/Node/Hosting/ByteRing.h"

#include <algorithm>
#include <cstring>

namespace vantle {

void ByteRing::append(std::string_view bytes) {
    // Also catches a limit of zero, which would break the modulo below.
    if (bytes.size() >= limit) {
        storage.assign(bytes.substr(bytes.size() - limit));
        start = 0;
        return;
    }
    if (storage.size() < limit) {
        const std::size_t filling = std::min(limit - storage.size(), bytes.size());
        if (storage.capacity() < storage.size() + filling) {
            storage.reserve(std::min(limit, std::max(2 * storage.size(), storage.size() + filling)));
        }
        storage.append(bytes.substr(0, filling));
        bytes.remove_prefix(filling);
    }
    // Bytes are left only once the ring is full: with limit 8 and 6 held, five more fill two
    // places and overwrite 0 to 2, leaving `start` at 3.
    while (!bytes.empty()) {
        const std::size_t run = std::min(limit - start, bytes.size());
        std::memcpy(storage.data() + start, bytes.data(), run);
        start = (start + run) % limit;
        bytes.remove_prefix(run);
    }
}

std::string ByteRing::contents() const {
    std::string out;
    appendContentsTo(out);
    return out;
}

void ByteRing::appendContentsTo(std::string& out) const {
    out.reserve(out.size() + storage.size());
    out.append(storage, start, std::string::npos);
    out.append(storage, 0, start);
}

std::string ByteRing::tail(std::size_t count) const {
    const std::size_t kept = std::min(count, storage.size());
    // An empty ring would make the modulo below divide by zero.
    if (kept == 0) {
        return {};
    }
    // With 8 bytes and `start` 3, a tail of 6 takes 5 to 7, then 0 to 2.
    const std::size_t first = (start + storage.size() - kept) % storage.size();
    const std::size_t run = std::min(kept, storage.size() - first);
    std::string out(storage, first, run);
    out.append(storage, 0, kept - run);
    return out;
}

void ByteRing::clear() {
    storage.clear();
    storage.shrink_to_fit();
    start = 0;
}

} // namespace vantle
