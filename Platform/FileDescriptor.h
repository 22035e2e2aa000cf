#pragma once

#include "Platform/SystemError.h"
#include "Platform/SystemHandle.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

namespace vantle {

// Sole owner of an open file, pipe or terminal: closes it when dropped.
class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes over `handle`; SystemHandle::none leaves the holder empty.
    explicit FileDescriptor(SystemHandle handle) : handle_(handle) {}
    FileDescriptor(FileDescriptor&& other) noexcept : handle_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    SystemHandle handle() const { return handle_; }
    bool isOpen() const { return handle_ != SystemHandle::none; }
    explicit operator bool() const { return isOpen(); }

    // Gives up ownership without closing.
    SystemHandle release();
    // Closes it now; the holder is empty afterwards.
    void reset();

    // Reads up to `count` bytes at `offset`, resuming after interruptions, without moving the file's
    // position; how many were read (0 at the end), or -1 when the read failed, its error left for
    // SystemError::last.
    std::ptrdiff_t readAt(char* into, std::size_t count, std::uint64_t offset) const;

    // Writes all of `bytes` to what `handle` names, resuming after partial writes and interruptions;
    // the error that stopped it. Takes the handle alone so that a writer need not hold its owner.
    static std::expected<void, SystemError> writeAll(SystemHandle handle, std::string_view bytes);

private:
    SystemHandle handle_ = SystemHandle::none;
};

} // namespace vantle
