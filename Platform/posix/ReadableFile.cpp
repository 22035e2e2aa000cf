/*
 * Finds a file's size by seeking to its end, which moves the offset there; a descriptor that
 * cannot seek gives nothing.
 */
#include "Platform/ReadableFile.h"

#include "Platform/posix/DescriptorNumber.h"

#include <unistd.h>

namespace vantle {

std::optional<std::uint64_t> ReadableFile::size() const {
    const off_t end = ::lseek(descriptorOf(descriptor), 0, SEEK_END);
    if (end < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(end);
}

} // namespace vantle
