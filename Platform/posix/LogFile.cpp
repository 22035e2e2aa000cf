#include "Platform/LogFile.h"

#include "Platform/Folder.h"
#include "Platform/Permissions.h"
#include "Platform/StandardError.h"
#include "Platform/Try.h"
#include "Platform/posix/DescriptorNumber.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantle {

namespace {

std::expected<FileDescriptor, SystemError> openForAppending(const std::filesystem::path& path) {
    return Permissions::openOwnerOnly(path, Permissions::Use::append);
}

} // namespace

LogFile::LogFile(std::filesystem::path file, std::uintmax_t limit, FileDescriptor handle)
    : file(std::move(file)), limit(limit), handle(std::move(handle)) {}

std::expected<std::shared_ptr<LogFile>, SystemError> LogFile::open(const std::filesystem::path& path,
                                                                   std::uintmax_t limit) {
    VANTLE_TRY(Folder::create(path.parent_path().empty() ? "." : path.parent_path(), FileAccess::ownerOnly));
    auto handle = VANTLE_TRY(openForAppending(path));
    std::shared_ptr<LogFile> logFile(new LogFile(path, limit, std::move(handle)));
    std::lock_guard guard(logFile->lock);
    logFile->rollOverIfNeeded();
    return logFile;
}

void LogFile::write(std::string_view bytes) {
    std::lock_guard guard(lock);
    if (!handle) {
        StandardError::write(bytes);
        return;
    }
    (void)FileDescriptor::writeAll(handle.handle(), bytes);
    rollOverIfNeeded();
}

void LogFile::append(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor file(handleOf(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)));
    if (file)
        (void)FileDescriptor::writeAll(file.handle(), bytes);
}

void LogFile::rollOverIfNeeded() {
    // The open file's size, so that a log moved away by someone else is still measured and replaced.
    struct stat status {};
    if (::fstat(descriptorOf(handle), &status) != 0 || static_cast<std::uintmax_t>(status.st_size) <= limit)
        return;
    handle.reset();
    auto backup = file;
    backup += ".1";
    // rename() replaces the old backup in the same step.
    ::rename(file.c_str(), backup.c_str());
    if (auto reopened = openForAppending(file))
        handle = std::move(*reopened);
}

} // namespace vantle
