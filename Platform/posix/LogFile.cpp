#include "Platform/LogFile.h"

#include "Platform/Permissions.h"
#include "Platform/posix/DescriptorNumber.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantle {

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
    if (auto reopened = Permissions::openOwnerOnly(file, Permissions::Use::append))
        handle = std::move(*reopened);
}

} // namespace vantle
