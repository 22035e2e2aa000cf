#include "Platform/FileContents.h"

#include "Platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantle {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

} // namespace

std::expected<std::string, std::error_code> FileContents::read(const std::filesystem::path& file) {
    // Not blocking on open: opening a pipe for reading would wait for a writer.
    const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!descriptor)
        return std::unexpected(lastError());
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0)
        return std::unexpected(lastError());
    if (S_ISDIR(status.st_mode))
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count > 0)
            bytes.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0)
            return bytes;
        else if (errno != EINTR)
            return std::unexpected(lastError());
    }
}

} // namespace vantle
