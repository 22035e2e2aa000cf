#pragma once

#include "Platform/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantle {

// A response body that stays in its file until it is sent: the connection reads it a piece at a
// time as the peer takes the bytes, so an answer holds one piece in memory, never the file.
// Exactly `size` bytes go out, whatever the file does meanwhile.
class HTTPFileBody {
public:
    // `file` is open for reading; `size` is what the response announces.
    HTTPFileBody(FileDescriptor file, std::uint64_t size);

    std::uint64_t size() const { return bytes; }

    // Appends up to `maxBytes` of the file from `offset` on; false when the file ended or failed
    // before giving any.
    bool readInto(std::string& buffer, std::uint64_t offset, std::size_t maxBytes) const;

private:
    const FileDescriptor file;
    const std::uint64_t bytes;
};

} // namespace vantle
