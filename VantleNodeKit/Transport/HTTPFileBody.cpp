#include "VantleNodeKit/Transport/HTTPFileBody.h"

#include <algorithm>

namespace vantle {

HTTPFileBody::HTTPFileBody(FileDescriptor file, std::uint64_t size) : file(std::move(file)), bytes(size) {}

bool HTTPFileBody::readInto(std::string& buffer, std::uint64_t offset, std::size_t maxBytes) const {
    const std::size_t start = buffer.size();
    std::ptrdiff_t count = 0;
    buffer.resize_and_overwrite(start + maxBytes, [&](char* data, std::size_t) {
        count = file.readAt(data + start, maxBytes, offset);
        return start + static_cast<std::size_t>(std::max<std::ptrdiff_t>(count, 0));
    });
    return count > 0;
}

// The head goes out with the first chunk, so that a small file leaves in one segment that never
// waits on the peer's delayed acknowledgement.
bool HTTPFileBody::sendAfter(std::string head, Socket& socket) const {
    std::string pending = std::move(head);
    for (std::uint64_t sent = 0; sent < bytes;) {
        const std::size_t before = pending.size();
        if (!readInto(pending, sent, static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, bytes - sent)))) {
            return false;
        }
        sent += pending.size() - before;
        socket.write(pending);
        pending.clear();
    }
    if (!pending.empty()) {
        socket.write(pending); // an empty file: the head alone
    }
    return true;
}

} // namespace vantle
