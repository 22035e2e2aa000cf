#include "Platform/FileContents.h"

#include "Platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantle {

std::expected<std::string, SystemError> FileContents::read(const std::filesystem::path& file) {
    const auto failed = [&](std::string_view call, int code = errno) {
        return std::unexpected(SystemError{std::string(call) + "(" + file.string() + ")", code});
    };
    // Not blocking on open: opening a pipe for reading would wait for a writer.
    const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!descriptor)
        return failed("open");
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0)
        return failed("fstat");
    if (S_ISDIR(status.st_mode))
        return failed("read", EISDIR);
    if (!S_ISREG(status.st_mode))
        return failed("read", EINVAL);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count > 0)
            bytes.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0)
            return bytes;
        else if (errno != EINTR)
            return failed("read");
    }
}

} // namespace vantle
