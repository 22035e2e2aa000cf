#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantle {

// A response body that stays in its file until it is sent: the connection reads it a chunk at a
// time as the peer takes the bytes, so a download holds one chunk in memory, never the file.
// Exactly `size` bytes go out, whatever the file does meanwhile.
class HTTPFileBody {
public:
    static constexpr std::size_t chunkBytes = Socket::sendPiece;

    // `file` is open for reading; `size` is what the response announces.
    HTTPFileBody(FileDescriptor file, std::uint64_t size);

    std::uint64_t size() const { return bytes; }

    // Appends up to `maxBytes` of the file from `offset` on; false when the file ended or failed
    // before giving any.
    bool readInto(std::string& buffer, std::uint64_t offset, std::size_t maxBytes) const;
    // Writes `head`, then the whole body; false when the file came up short (the peer must not
    // take the part for the whole). Throws SocketError as Socket::write does.
    bool sendAfter(std::string head, Socket& socket) const;

private:
    const FileDescriptor file;
    const std::uint64_t bytes;
};

} // namespace vantle
