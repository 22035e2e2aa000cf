#pragma once

#include "Platform/SystemError.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

namespace vantle {

// Sole owner of an open file descriptor: closes it when dropped.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return descriptor; }
    bool isOpen() const { return descriptor >= 0; }
    explicit operator bool() const { return isOpen(); }

    // Gives up ownership without closing.
    int release();
    // Closes the descriptor now; the holder is empty afterwards.
    void reset();

    // Reads up to `count` bytes at `offset`, resuming after interruptions, without moving the file's
    // position; how many were read (0 at the end), or -1 when the read failed.
    std::ptrdiff_t readAt(char* into, std::size_t count, std::uint64_t offset) const;

    // Writes all of `bytes`, resuming after partial writes and interruptions; the error that stopped it.
    static std::expected<void, SystemError> writeAll(int descriptor, std::string_view bytes);

private:
    int descriptor = -1;
};

} // namespace vantle
