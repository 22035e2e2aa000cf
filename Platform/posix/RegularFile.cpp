#include "Platform/RegularFile.h"

#include "Platform/posix/DescriptorNumber.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vantle {
namespace {

SystemError failedAt(std::string_view call, const std::filesystem::path& path, int code = errno) {
    return SystemError{std::string(call) + "(" + path.string() + ")", code};
}

// Up to `count` bytes at `offset`, taken only from memory: how many were read (fewer when the rest
// is not in memory, 0 at the end), nothing when none of them is in memory.
std::expected<std::optional<std::size_t>, SystemError> readInMemoryAt(const FileDescriptor& descriptor,
                                                                      const std::filesystem::path& path,
                                                                      char* into, std::size_t count,
                                                                      std::size_t offset) {
    iovec part{into, count};
    for (;;) {
        const ssize_t got =
            ::preadv2(descriptorOf(descriptor), &part, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // A file system that cannot read without possibly waiting (tmpfs, procfs) refuses the flag:
        // to the caller that is the same as bytes not in memory.
        if (errno == EAGAIN || errno == EOPNOTSUPP)
            return std::nullopt;
        if (errno != EINTR)
            return std::unexpected(failedAt("preadv2", path));
    }
}

// Opens `path` only when no link lies on its way. Nothing, with errno ELOOP, when one does or when
// the system cannot open that way (no openat2, or a filter that refuses it).
FileDescriptor openWithoutLinks(const std::filesystem::path& path, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long opened = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (opened < 0 && (errno == ENOSYS || errno == EPERM))
        errno = ELOOP;
    return FileDescriptor(handleOf(static_cast<int>(opened)));
}

// Whether an absolute path's text is already lexically normal, so that normalising it, which takes
// it apart name by name into blocks of its own, would give it back as it is. Some normal texts are
// missed (one ending in "/"): those are normalised all the same.
bool isPlainlyNormal(const std::string& text) {
    return text.find("//") == std::string::npos && text.find("/./") == std::string::npos &&
           text.find("/../") == std::string::npos && !text.ends_with("/.") && !text.ends_with("/..") &&
           (text == "/" || !text.ends_with('/'));
}

} // namespace

std::expected<RegularFile, SystemError> RegularFile::open(const std::filesystem::path& path,
                                                         FinalLink finalLink) {
    // Not blocking on open: opening a pipe for reading would wait for a writer.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                      (finalLink == FinalLink::refused ? O_NOFOLLOW : 0);
    // An absolute path that passes no link is where the file really is: asking the opened file again
    // would cost a lookup under /proc on every web file the node serves.
    std::optional<std::filesystem::path> real;
    FileDescriptor descriptor;
    if (path.is_absolute()) {
        descriptor = openWithoutLinks(path, flags);
        if (descriptor)
            real = isPlainlyNormal(path.native()) ? path : path.lexically_normal();
        else if (errno != ELOOP)
            return std::unexpected(failedAt("open", path));
    }
    if (!descriptor)
        descriptor = FileDescriptor(handleOf(::open(path.c_str(), flags)));
    if (!descriptor)
        return std::unexpected(failedAt("open", path));
    struct stat status {};
    if (::fstat(descriptorOf(descriptor), &status) != 0)
        return std::unexpected(failedAt("fstat", path));
    if (S_ISDIR(status.st_mode))
        return std::unexpected(failedAt("read", path, EISDIR));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(failedAt("read", path, EINVAL));
    return RegularFile(std::move(descriptor), static_cast<std::uint64_t>(status.st_size), path,
                       std::move(real));
}

std::expected<std::filesystem::path, SystemError> RegularFile::realPath() const {
    if (real)
        return *real;
    // The system keeps the opened file's name as a link under /proc: one lookup, where resolving
    // the path would read each of its parts.
    const std::string link = "/proc/self/fd/" + std::to_string(descriptorOf(descriptor));
    char name[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), name, sizeof name);
    if (length < 0)
        return std::unexpected(failedAt("readlink", path));
    if (static_cast<std::size_t>(length) == sizeof name)
        return std::unexpected(failedAt("readlink", path, ENAMETOOLONG));
    return std::filesystem::path(std::string(name, static_cast<std::size_t>(length)));
}

std::expected<std::optional<std::string>, SystemError> RegularFile::readInMemory() const {
    // Room for one byte more than the file held when opened: a read that fills it finds a file still
    // growing, left to `read` like bytes not in memory. Never asking for nothing also makes a file
    // system that cannot read without waiting say so for an empty-looking file (procfs).
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        const auto got =
            readInMemoryAt(descriptor, path, bytes.data() + filled, bytes.size() - filled, filled);
        if (!got)
            return std::unexpected(got.error());
        if (!got->has_value())
            return std::nullopt;
        filled += **got;
        if (filled > size)
            return std::nullopt;
        if (**got == 0 || filled == size) {
            bytes.resize(filled);
            return bytes;
        }
    }
}

} // namespace vantle
