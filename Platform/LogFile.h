#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Platform/UTF8Path.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vantle {

// The log file of `run --log`: appended to, and rolled over into one backup (the name plus ".1") once
// it grows past its limit. Lines may hold pairing codes, so the file is its owner's alone.
class LogFile {
public:
    static constexpr std::uintmax_t defaultLimit = 1024 * 1024;

    // Creates the folder and the file as needed, and rolls over at once a file that is already too
    // large. The error when the folder cannot be made or the file not opened.
    static std::expected<std::shared_ptr<LogFile>, SystemError> open(const std::filesystem::path& path,
                                                                     std::uintmax_t limit = defaultLimit);

    // Appends the bytes whole, then rolls over when the file has passed its limit. When the file could
    // not be opened again after a roll-over, the bytes go to standard error instead.
    void write(std::string_view bytes);

    const std::filesystem::path& path() const { return file; }

    // Appends the bytes to the log at `path` without keeping it open or rolling it over, creating it
    // as its owner's alone: for a process that adds a line or two to another's log. Lost when the file
    // cannot be opened.
    static void append(const std::filesystem::path& path, std::string_view bytes);

    // Text in place of a path is refused (NarrowText).
    static std::expected<std::shared_ptr<LogFile>, SystemError> open(const NarrowText auto& path, auto&&...) = delete;
    static void append(const NarrowText auto& path, std::string_view bytes) = delete;

private:
    LogFile(std::filesystem::path file, std::uintmax_t limit, FileDescriptor handle);
    void rollOverIfNeeded();

    const std::filesystem::path file;
    const std::uintmax_t limit;
    std::mutex lock; // guards the handle and the roll-over, so that a line is never split
    FileDescriptor handle;
};

} // namespace vantle
