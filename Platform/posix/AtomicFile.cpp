#include "Platform/AtomicFile.h"

#include "Platform/FileDescriptor.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vantle {

namespace {

std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

// A fresh file beside the target, so that the final rename stays within one file system. Every
// writer gets a name of its own, so racing writers never share a half-written file.
struct TemporaryFile {
    std::filesystem::path path;
    FileDescriptor descriptor;
};

std::expected<TemporaryFile, std::error_code> createBeside(const std::filesystem::path& file, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    // Part of the name only, so that a target with a name near the length limit can still be written.
    const auto prefix = "." + file.filename().string().substr(0, 64) + "." + std::to_string(::getpid()) + "-";
    for (;;) {
        auto path = file.parent_path() / (prefix + std::to_string(counter++) + ".tmp");
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0)
            return TemporaryFile{std::move(path), FileDescriptor(descriptor)};
        // A crashed run of the same process id may have left this name behind.
        if (errno != EEXIST)
            return std::unexpected(lastError());
    }
}

// The mode the new file must have whatever the umask says: owner-only for a secret, the old mode for a
// replaced file (its owner chose it; set-id bits do not carry over to new content). None for a new
// ordinary file, which takes the usual 0666 less the umask.
std::optional<mode_t> exactModeFor(const std::filesystem::path& file, FileAccess access) {
    if (access == FileAccess::secret)
        return 0600;
    struct stat status {};
    if (::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        return status.st_mode & 0777;
    return std::nullopt;
}

// Makes the rename itself survive a power cut; a folder that cannot be synced still holds the file.
void syncFolder(const std::filesystem::path& folder) {
    FileDescriptor descriptor(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor)
        ::fsync(descriptor.get());
}

std::error_code fillAndMove(TemporaryFile& temporary, const std::filesystem::path& file,
                            std::optional<mode_t> exactMode, std::string_view bytes) {
    // Set on the open descriptor before any byte is written: the umask cannot narrow a kept mode.
    if (exactMode && ::fchmod(temporary.descriptor.get(), *exactMode) != 0)
        return lastError();
    if (auto error = FileDescriptor::writeAll(temporary.descriptor.get(), bytes))
        return error;
    // Without this the rename may reach the disk before the data, and a crash leaves an empty file.
    if (::fsync(temporary.descriptor.get()) != 0)
        return lastError();
    if (::close(temporary.descriptor.release()) != 0)
        return lastError();
    if (::rename(temporary.path.c_str(), file.c_str()) != 0)
        return lastError();
    syncFolder(file.parent_path());
    return {};
}

} // namespace

AtomicFile::Result AtomicFile::replaceOnce(const std::filesystem::path& file, std::string_view bytes,
                                           FileAccess access) {
    const auto exactMode = exactModeFor(file, access);
    // Created owner-only whenever the mode is set afterwards, so that no one else can open it before.
    auto temporary = createBeside(file, exactMode ? 0600 : 0666);
    if (!temporary)
        return std::unexpected(temporary.error());
    if (auto error = fillAndMove(*temporary, file, exactMode, bytes)) {
        ::unlink(temporary->path.c_str());
        return std::unexpected(error);
    }
    return {};
}

} // namespace vantle
