#include "Platform/FileContents.h"

#include "Platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vantle {
namespace {

struct RegularFile {
    FileDescriptor descriptor;
    std::size_t size = 0; // when it was opened
};

SystemError failed(std::string_view call, const std::filesystem::path& file, int code = errno) {
    return SystemError{std::string(call) + "(" + file.string() + ")", code};
}

// Opens `file` for reading when it is a regular file, refusing anything else before reading it.
std::expected<RegularFile, SystemError> openRegular(const std::filesystem::path& file) {
    // Not blocking on open: opening a pipe for reading would wait for a writer.
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!descriptor)
        return std::unexpected(failed("open", file));
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0)
        return std::unexpected(failed("fstat", file));
    if (S_ISDIR(status.st_mode))
        return std::unexpected(failed("read", file, EISDIR));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(failed("read", file, EINVAL));
    return RegularFile{std::move(descriptor), static_cast<std::size_t>(status.st_size)};
}

// Up to `count` bytes at `offset`, taken only from the page cache: how many were read (fewer when
// the rest is not in memory, 0 at the end), nothing when none of them is in memory.
std::expected<std::optional<std::size_t>, SystemError> readInMemoryAt(const RegularFile& opened,
                                                                      const std::filesystem::path& file,
                                                                      char* into, std::size_t count,
                                                                      std::size_t offset) {
    iovec part{into, count};
    for (;;) {
        const ssize_t got =
            ::preadv2(opened.descriptor.get(), &part, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // A file system that cannot read without possibly waiting (tmpfs, procfs) refuses the flag:
        // to the caller that is the same as bytes not in memory.
        if (errno == EAGAIN || errno == EOPNOTSUPP)
            return std::nullopt;
        if (errno != EINTR)
            return std::unexpected(failed("preadv2", file));
    }
}

} // namespace

std::expected<std::string, SystemError> FileContents::read(const std::filesystem::path& file) {
    const auto opened = openRegular(file);
    if (!opened)
        return std::unexpected(opened.error());
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(opened->descriptor.get(), buffer, sizeof buffer);
        if (count > 0)
            bytes.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0)
            return bytes;
        else if (errno != EINTR)
            return std::unexpected(failed("read", file));
    }
}

std::expected<std::optional<std::string>, SystemError>
FileContents::readInMemory(const std::filesystem::path& file) {
    const auto opened = openRegular(file);
    if (!opened)
        return std::unexpected(opened.error());
    // Room for one byte more than the file held when opened: a read that fills it finds a file still
    // growing, left to `read` like bytes not in memory. Never asking for nothing also makes a file
    // system that cannot read without waiting say so for an empty-looking file (procfs).
    std::string bytes(opened->size + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        const auto got = readInMemoryAt(*opened, file, bytes.data() + filled, bytes.size() - filled, filled);
        if (!got)
            return std::unexpected(got.error());
        if (!got->has_value())
            return std::nullopt;
        filled += **got;
        if (filled > opened->size)
            return std::nullopt;
        if (**got == 0 || filled == opened->size) {
            bytes.resize(filled);
            return bytes;
        }
    }
}

} // namespace vantle
