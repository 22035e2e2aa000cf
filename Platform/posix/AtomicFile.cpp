#include "Platform/AtomicFile.h"

#include "Platform/FileDescriptor.h"
#include "Platform/Permissions.h"
#include "Platform/Process.h"
#include "Platform/ProcessID.h"
#include "Platform/TemporaryFileName.h"
#include "Platform/Try.h"
#include "Platform/posix/DescriptorNumber.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vantle {

namespace {

// A fresh file beside the target, so that the final rename stays within one file system. Every
// writer gets a name of its own, so racing writers never share a half-written file.
struct TemporaryFile {
    std::filesystem::path path;
    FileDescriptor descriptor;
};

std::expected<TemporaryFile, SystemError> createBeside(const std::filesystem::path& file, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    const std::string target = file.filename().string();
    for (;;) {
        auto path = file.parent_path() / TemporaryFileName::of(target, ProcessID::current(), counter++);
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0)
            return TemporaryFile{std::move(path), FileDescriptor(handleOf(descriptor))};
        // A crashed run of the same process id may have left this name behind.
        if (errno != EEXIST)
            return std::unexpected(SystemError::last("open(" + path.string() + ")"));
    }
}

// The mode the new file must have whatever the umask says: owner-only for the node's own files, the
// old mode for a replaced ordinary file (its owner chose it; set-id bits do not carry over to new
// content). None for a new ordinary file, which takes the usual 0666 less the umask.
std::optional<mode_t> exactModeFor(const std::filesystem::path& file, FileAccess access) {
    if (access == FileAccess::ownerOnly)
        return Permissions::ownerOnlyFile;
    struct stat status {};
    if (::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        return status.st_mode & 0777;
    return std::nullopt;
}

// Makes the rename itself survive a power cut; a folder that cannot be synced still holds the file.
void syncFolder(const std::filesystem::path& folder) {
    FileDescriptor descriptor(
        handleOf(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (descriptor)
        ::fsync(descriptorOf(descriptor));
}

AtomicFile::Result fillAndMove(TemporaryFile& temporary, const std::filesystem::path& file,
                               std::optional<mode_t> exactMode, std::string_view bytes) {
    const auto failed = [&](std::string_view call) {
        return std::unexpected(SystemError::last(std::string(call) + "(" + temporary.path.string() + ")"));
    };
    // Set on the open descriptor before any byte is written: the umask cannot narrow a kept mode.
    if (exactMode && ::fchmod(descriptorOf(temporary.descriptor), *exactMode) != 0)
        return failed("fchmod");
    VANTLE_TRY(FileDescriptor::writeAll(temporary.descriptor.handle(), bytes));
    // Without this the rename may reach the disk before the data, and a crash leaves an empty file.
    if (::fsync(descriptorOf(temporary.descriptor)) != 0)
        return failed("fsync");
    if (::close(descriptorOf(temporary.descriptor.release())) != 0)
        return failed("close");
    if (::rename(temporary.path.c_str(), file.c_str()) != 0)
        return std::unexpected(SystemError::last("rename(" + file.string() + ")"));
    syncFolder(file.parent_path());
    return {};
}

} // namespace

AtomicFile::Result AtomicFile::replaceOnce(const std::filesystem::path& file, std::string_view bytes,
                                           FileAccess access) {
    const auto exactMode = exactModeFor(file, access);
    // Created owner-only whenever the mode is set afterwards, so that no one else can open it before.
    auto temporary = VANTLE_TRY(createBeside(file, exactMode ? Permissions::ownerOnlyFile : 0666));
    auto filled = fillAndMove(temporary, file, exactMode, bytes);
    if (!filled)
        ::unlink(temporary.path.c_str());
    return filled;
}

std::vector<std::filesystem::path> AtomicFile::removeInterruptedWrites(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> removed;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto writer = TemporaryFileName::writerOf(entry.path().filename().string());
        // A writer that still runs (another process) may be about to move its file into place.
        if (!writer || (*writer != ProcessID::current() && Process::exists(*writer)))
            continue;
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::unlink(entry.path().c_str()) == 0)
            removed.push_back(entry.path());
    }
    return removed;
}

} // namespace vantle
