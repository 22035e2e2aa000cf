#pragma once

#include "Platform/FileAccess.h"
#include "Platform/SystemError.h"
#include "Platform/UTF8Path.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vantle {

// Replaces files whole: a reader sees the old content or the new, never a mix, and a crash at any
// moment leaves one of the two on disk. Failed writes are tried again on a fixed schedule, because
// another program (a scanner, a backup tool) may hold a file for a moment.
struct AtomicFile {
    using Result = std::expected<void, SystemError>;

    // At most this many writes of one file.
    static constexpr int attempts = 20;

    // The pause before write `attempt` (2 to 20): 25 ms more each time, up to 125 ms; 2,125 ms in all.
    static std::chrono::milliseconds pauseBefore(int attempt);

    // Writes the bytes on the retry schedule; the error of the last write when every one fails. The
    // file is its owner's alone (0600) unless it is an ordinary one, which keeps the mode of the file
    // it replaces.
    static Result replace(const std::filesystem::path& file, std::string_view bytes,
                          FileAccess access = FileAccess::ownerOnly);

    // One write, no retry.
    static Result replaceOnce(const std::filesystem::path& file, std::string_view bytes,
                              FileAccess access = FileAccess::ownerOnly);

    // Removes from `folder` the temporary files of writes whose process was killed before it could
    // move them into place: only regular files named exactly as this writer names them, and only those
    // of processes that no longer run or of this one (call it before this process writes there).
    // The files removed.
    static std::vector<std::filesystem::path> removeInterruptedWrites(const std::filesystem::path& folder);

    // Text in place of a path is refused (NarrowText).
    static Result replace(const NarrowText auto& file, auto&&...) = delete;
    static Result replaceOnce(const NarrowText auto& file, auto&&...) = delete;
    static std::vector<std::filesystem::path> removeInterruptedWrites(const NarrowText auto& folder) = delete;

    // The retry schedule over any write and any pause, so that it can be followed without a clock.
    template <class Write, class Pause>
    static Result retrying(Write write, Pause pause);
};

template <class Write, class Pause>
AtomicFile::Result AtomicFile::retrying(Write write, Pause pause) {
    Result result = write();
    for (int attempt = 2; attempt <= attempts && !result; ++attempt) {
        pause(pauseBefore(attempt));
        result = write();
    }
    return result;
}

} // namespace vantle
