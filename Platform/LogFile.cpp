/*
 * Opens an owner-only log and appends to it under one lock, with a roll-over check on opening and
 * after each write to the file.
 */
#include "Platform/LogFile.h"

#include "Platform/Folder.h"
#include "Platform/Permissions.h"
#include "Platform/StandardStream.h"
#include "Platform/Try.h"

namespace vantle {

LogFile::LogFile(std::filesystem::path file, std::uintmax_t limit, FileDescriptor handle)
    : file(std::move(file)), limit(limit), handle(std::move(handle)) {}

std::expected<std::shared_ptr<LogFile>, SystemError> LogFile::open(const std::filesystem::path& path,
                                                                   std::uintmax_t limit) {
    // A bare file name has an empty parent path, so the current folder stands in for it.
    VANTLE_TRY(Folder::create(path.parent_path().empty() ? "." : path.parent_path(), FileAccess::ownerOnly));
    auto handle = VANTLE_TRY(Permissions::openOwnerOnly(path, Permissions::Use::append));
    std::shared_ptr<LogFile> logFile(new LogFile(path, limit, std::move(handle)));
    // rollOverIfNeeded is entered with the lock held, here as in write; the mutex is not
    // recursive, so it must not lock again.
    std::lock_guard guard(logFile->lock);
    logFile->rollOverIfNeeded();
    return logFile;
}

void LogFile::write(std::string_view bytes) {
    std::lock_guard guard(lock);
    if (!handle) {
        StandardStream::error().write(bytes);
        return;
    }
    (void)FileDescriptor::writeAll(handle.handle(), bytes);
    rollOverIfNeeded();
}

} // namespace vantle
