#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Platform/UTF8Path.h"

#include <expected>
#include <filesystem>

namespace vantle {

// An exclusive lock on a file, held until dropped. The lock is the system's, so it goes with the
// process however that ends, and a child started meanwhile does not inherit it.
class FileLock {
public:
    // Creates the file as needed (its owner's alone) and locks it without waiting; error EAGAIN when
    // another process holds it.
    static std::expected<FileLock, SystemError> acquire(const std::filesystem::path& file);
    // Text in place of a path is refused (NarrowText).
    static std::expected<FileLock, SystemError> acquire(const NarrowText auto& file) = delete;

private:
    explicit FileLock(FileDescriptor held) : held(std::move(held)) {}

    FileDescriptor held;
};

} // namespace vantle
