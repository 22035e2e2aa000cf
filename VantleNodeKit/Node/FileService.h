#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Wire/WireFileEntry.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantle {

// Files on this machine for paired devices, inside a set of allowed folders: list a folder,
// open a file to read (up to a limit), write a file, create a folder. Every path a device sends is
// absolute in this system's form (PathForm: "/..." on Linux, "C:/..." on Windows); it is standardised
// with "/" between names, its links are resolved, and what comes out must lie inside a root, compared
// as the system tells names apart (exactly on Linux, regardless of case on Windows). A plain value,
// usable from any thread.
class FileService {
public:
    enum class Failure { notAbsolute, outsideRoots, tooLarge, notFound };

    // A refusal of this service, or the failed call of the file system passed on.
    class Error {
    public:
        Error(Failure failure) : value(failure) {}
        Error(SystemError error) : value(std::move(error)) {}

        // The refusal, or nullptr for an error of the file system.
        const Failure* failure() const { return std::get_if<Failure>(&value); }
        // What a device is shown: the refusal in its words, or the system's words for the error (the
        // call and its path stay on this machine).
        std::string message() const;

        friend bool operator==(const Error&, const Error&) = default;

    private:
        std::variant<Failure, SystemError> value;
    };

    template <class T>
    using Result = std::expected<T, Error>;

    // A file opened for reading from its start, with the size it had when opened.
    struct OpenFile {
        FileDescriptor file;
        std::uint64_t size;
        std::string contentType;
    };

    static constexpr std::size_t defaultMaxReadBytes = 64 * 1024 * 1024;

    // The user's home folder, then the root of every fixed file system ("/"; each fixed drive on Windows).
    static std::vector<std::string> defaultRoots();

    // Roots are made absolute (against the working folder), standardised, their links resolved
    // (a drive root becomes "C:/"), and kept in order without repeats.
    explicit FileService(const std::vector<std::string>& roots,
                         std::size_t maxReadBytes = defaultMaxReadBytes);

    const std::vector<std::string>& roots() const { return allowed; }
    std::size_t maxReadBytes() const { return readLimit; }

    // The standardised path with its links resolved, once it lies inside a root. A path that
    // does not exist yet (a file about to be written) keeps its missing part as given.
    Result<std::string> resolve(std::string_view path) const;
    // One level of a folder, folders first; sizes for files only.
    Result<std::vector<WireFileEntry>> list(std::string_view path) const;
    // Regular files only, no larger than the read limit when opened. Whoever reads it takes `size`
    // bytes and no more, so a file that grows meanwhile never gives more than the limit.
    Result<OpenFile> open(std::string_view path) const;
    // Replaces the file whole; its folder must exist.
    Result<void> write(std::string_view path, std::string_view bytes) const;
    // Exactly that folder: an existing one or a missing parent is an error.
    Result<void> makeDirectory(std::string_view path) const;

    static std::string contentType(std::string_view path);

private:
    bool isInsideRoots(const std::string& candidate) const;

    std::vector<std::string> allowed;
    // Each of `allowed` as PathForm compares it, with "/" after it: folded once here, not on each request.
    std::vector<std::string> comparedRoots;
    std::size_t readLimit;
};

} // namespace vantle
