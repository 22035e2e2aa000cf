#include "Platform/ReadableFile.h"

#include "Platform/RegularFile.h"

#include <algorithm>

namespace vantle {

std::optional<ReadableFile> ReadableFile::open(const std::filesystem::path& path) {
    auto opened = RegularFile::open(path);
    if (!opened) {
        return std::nullopt;
    }
    return ReadableFile(std::move(*opened).takeDescriptor());
}

std::string ReadableFile::readFrom(std::uint64_t offset) const {
    constexpr std::size_t smallestGrowth = 64 * 1024;
    const std::optional<std::uint64_t> end = size();
    const std::size_t expected = end && *end > offset ? static_cast<std::size_t>(*end - offset) : 0;
    // One byte more than the file holds now, so that its end is found without growing the
    // buffer; it grows only when the file grew meanwhile.
    std::string bytes(expected + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            bytes.resize(filled + std::max(smallestGrowth, filled / 2));
        }
        const std::ptrdiff_t got =
            descriptor.readAt(bytes.data() + filled, bytes.size() - filled, offset + filled);
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

std::optional<char> ReadableFile::byteAt(std::uint64_t offset) const {
    char byte;
    if (descriptor.readAt(&byte, 1, offset) != 1) {
        return std::nullopt;
    }
    return byte;
}

} // namespace vantle
