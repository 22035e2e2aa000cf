#include "Platform/AtomicFile.h"

#include "Platform/FileDescriptor.h"
#include "Platform/Process.h"
#include "Platform/ProcessID.h"
#include "Platform/TemporaryFileName.h"
#include "Platform/Try.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/WidePath.h"
#include "Platform/win32/WideText.h"

#include <algorithm>
#include <atomic>

namespace vantle {

namespace {

// A fresh file beside the target, so that the final move stays within one volume. Every writer gets
// a name of its own, so racing writers never share a half-written file.
struct TemporaryFile {
    std::filesystem::path path;
    FileDescriptor handle;
};

// The target's name cut to what the temporary name keeps of it, at a character's start: a character
// cut in half would reach Windows as U+FFFD, longer than what was cut, and the name would no longer
// read back as one this writer gives.
std::string keptOfName(std::string name) {
    std::size_t end = std::min(name.size(), TemporaryFileName::keptOfTarget);
    while (end < name.size() && end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    name.resize(end);
    return name;
}

std::expected<TemporaryFile, SystemError> createBeside(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    const std::wstring folder = widePathOf(file.parent_path());
    const std::string target = keptOfName(utf8PathOf(file.filename()));
    for (;;) {
        auto path = std::filesystem::path(folder) /
                    std::filesystem::path(wideOf(TemporaryFileName::of(target, ProcessID::current(), counter++)));
        // No sharing until it is moved into place: nobody reads a half-written file.
        FileDescriptor handle(handleOf(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
        if (handle)
            return TemporaryFile{std::move(path), std::move(handle)};
        // A crashed run of the same process id may have left this name behind.
        if (GetLastError() != ERROR_FILE_EXISTS)
            return std::unexpected(SystemError::last("CreateFileW(" + utf8PathOf(path) + ")"));
    }
}

AtomicFile::Result fillAndMove(TemporaryFile& temporary, const std::filesystem::path& file, std::string_view bytes) {
    VANTLE_TRY(FileDescriptor::writeAll(temporary.handle.handle(), bytes));
    // Without this the move may reach the disk before the data, and a crash leaves an empty file.
    if (!FlushFileBuffers(windowsHandleOf(temporary.handle)))
        return std::unexpected(SystemError::last("FlushFileBuffers(" + utf8PathOf(temporary.path) + ")"));
    temporary.handle.reset();
    // Write-through: the call returns once the move itself is on the disk.
    if (!MoveFileExW(temporary.path.c_str(), widePathOf(file).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return std::unexpected(SystemError::last("MoveFileExW(" + utf8PathOf(file) + ")"));
    return {};
}

} // namespace

// The new file takes its access list from its folder, as every file the node writes (see Permissions):
// an ordinary file among the user's own is the user's as before, a file of the node's the node's.
AtomicFile::Result AtomicFile::replaceOnce(const std::filesystem::path& file, std::string_view bytes, FileAccess) {
    auto temporary = VANTLE_TRY(createBeside(file));
    auto filled = fillAndMove(temporary, file, bytes);
    if (!filled) {
        temporary.handle.reset();
        DeleteFileW(temporary.path.c_str());
    }
    return filled;
}

std::vector<std::filesystem::path> AtomicFile::removeInterruptedWrites(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> removed;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(widePathOf(folder), error)) {
        const auto writer = TemporaryFileName::writerOf(utf8Of(entry.path().filename().native()));
        // A writer that still runs (another process) may be about to move its file into place.
        if (!writer || (*writer != ProcessID::current() && Process::exists(*writer)))
            continue;
        const DWORD attributes = GetFileAttributesW(entry.path().c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            DeleteFileW(entry.path().c_str()))
            removed.push_back(entry.path());
    }
    return removed;
}

} // namespace vantle
