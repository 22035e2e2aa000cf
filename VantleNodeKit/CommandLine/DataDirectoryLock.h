#pragma once

#include "Platform/FileLock.h"
#include "Platform/SystemError.h"

#include <expected>
#include <filesystem>

namespace vantle {

// Keeps a second node off a data directory that a running node uses: two nodes would start the same
// claude sessions twice and write over each other's files. The lock is the system's, so it goes with
// the process however that ends.
class DataDirectoryLock {
public:
    static constexpr const char* fileName = "node.lock";

    // The lock on `folder`; error EAGAIN when another process holds it.
    static std::expected<DataDirectoryLock, SystemError> acquire(const std::filesystem::path& folder);

private:
    explicit DataDirectoryLock(FileLock held) : held(std::move(held)) {}

    FileLock held;
};

} // namespace vantle
