#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Platform/UTF8Path.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vantle {

// A regular file opened for reading, closed when dropped. What it is, where it really is and its
// bytes are all asked of the one opened file, never of its path again: a file put in its place
// meanwhile is neither judged nor read.
class RegularFile {
public:
    // Opens a regular file, refusing anything else before reading it (a pipe would block the
    // reader): a folder with EISDIR, a device or pipe with EINVAL; a missing file is ENOENT.
    // With `FinalLink::refused`, a path whose last part is a link is not opened either (ELOOP), so a
    // link put in place after the path was checked leads nowhere.
    enum class FinalLink { followed, refused };
    static std::expected<RegularFile, SystemError> open(const std::filesystem::path& path,
                                                        FinalLink finalLink = FinalLink::followed);
    // Text in place of a path is refused (NarrowText).
    static std::expected<RegularFile, SystemError> open(const NarrowText auto& path, auto&&...) = delete;

    // Where the opened file really is: absolute, every link on the way resolved, asked of the opened
    // file itself however many folders and links its path passed through. An absolute path that
    // passed no link is taken as it stood, so a file renamed since is named where it was opened.
    std::expected<std::filesystem::path, SystemError> realPath() const;
    // All of its bytes.
    std::expected<std::string, SystemError> read() const;
    // All of its bytes when the system holds them in memory, read without waiting for a disk;
    // nothing when it would have to wait for some (not in memory, or a file system that cannot
    // tell), or when the file grows while it is read.
    std::expected<std::optional<std::string>, SystemError> readInMemory() const;
    // Its size when it was opened.
    std::uint64_t openedSize() const { return size; }
    // Hands the opened descriptor over, for a reader that asks the file again as it grows.
    FileDescriptor takeDescriptor() && { return std::move(descriptor); }

private:
    RegularFile(FileDescriptor descriptor, std::uint64_t size, std::filesystem::path path,
                std::optional<std::filesystem::path> real)
        : descriptor(std::move(descriptor)), size(size), path(std::move(path)), real(std::move(real)) {}

    FileDescriptor descriptor;
    std::uint64_t size = 0;                    // when it was opened
    std::filesystem::path path;                // as opened, to name it in errors
    std::optional<std::filesystem::path> real; // known when its path passed no link
};

} // namespace vantle
