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

} // namespace vantle
