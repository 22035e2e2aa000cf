#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/UTF8Path.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantle {

// A file opened for reading only (never inherited by child processes), closed when dropped.
// For files another program keeps appending to: each question is asked of the file as it is now.
class ReadableFile {
public:
    // Nothing when the file cannot be opened or is not a regular file.
    static std::optional<ReadableFile> open(const std::filesystem::path& path);
    // Text in place of a path is refused (NarrowText).
    static std::optional<ReadableFile> open(const NarrowText auto& path) = delete;

    // The size found by seeking to the end; nothing when that fails.
    std::optional<std::uint64_t> size() const;
    // Everything from `offset` to the end, however far the file has grown by then. A read that
    // fails ends the bytes read so far.
    std::string readFrom(std::uint64_t offset) const;
    // The byte at `offset`; nothing past the end or when the read fails.
    std::optional<char> byteAt(std::uint64_t offset) const;

private:
    explicit ReadableFile(FileDescriptor descriptor) : descriptor(std::move(descriptor)) {}

    FileDescriptor descriptor;
};

} // namespace vantle
