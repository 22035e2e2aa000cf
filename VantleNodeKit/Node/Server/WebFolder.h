#pragma once

#include "Platform/RegularFile.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The web app's files, served to browsers as they are. Every answer comes from inside the folder,
// also after symbolic links are followed; a path without an extension that names no file gets the
// app's index.html, so that the app's own routes load the app.
class WebFolder {
public:
    // An opened file's bytes when all of them are in memory; nothing when reading them would wait
    // for a disk.
    using MemoryReader =
        std::function<std::expected<std::optional<std::string>, SystemError>(const RegularFile&)>;

    // The folder is kept standardised ("." and ".." resolved) and absolute.
    explicit WebFolder(const std::filesystem::path& folder,
                       MemoryReader readInMemory = &RegularFile::readInMemory);

    // "web" beside the executable, else "Resources/web" in the folder above it (an application
    // bundle), whichever holds an index.html first.
    static std::optional<std::filesystem::path>
    bundledWebDirectory(const std::optional<std::filesystem::path>& executable);
    // The Content-Type of a file with this extension (no dot, any case).
    static std::string webType(std::string_view extension);

    // Files up to this size are read whole and answered from memory; a larger one is sent from its
    // file, a piece at a time as its reader takes them, so that no answer holds more than a piece.
    static constexpr std::uint64_t wholeUpTo = 64 * 1024;

    // The answer to a GET or HEAD of a request path; HEAD answers carry no body.
    HTTPServerResponse answer(std::string_view method, std::string_view requestPath) const;
    // The same answer when it needs no wait for a disk; nothing when the file's bytes are not all in
    // memory, or when it is larger than wholeUpTo. Finding the file still asks the system for its
    // entries (it is opened, and when a link lies on its way, its real location is asked of the opened
    // file): a few small lookups that the system's caches of names and inodes keep for the app's few
    // files once they were made, and learning whether they are cached would cost as much as making
    // them. So a cold disk may hold up the first request for a file for its entries, never for its
    // bytes.
    std::optional<HTTPServerResponse> answerFromMemory(std::string_view method,
                                                       std::string_view requestPath) const;

    const std::filesystem::path& path() const { return folder; }

private:
    enum class DiskWait { allowed, refused };
    // The answer, or nothing when it would have to wait for a disk and `diskWait` refuses that.
    std::optional<HTTPServerResponse> answerReading(std::string_view method, std::string_view requestPath,
                                                    DiskWait diskWait) const;
    // The UTF-8 text of the file inside the folder that a request path names, "." and ".." resolved;
    // none when the path leaves the folder or names the folder itself.
    std::optional<std::string> candidate(std::string_view relative) const;
    // Whether the opened file really lies below the folder's own real location, so that a link
    // leaves the folder no more than ".." does.
    bool liesInside(const RegularFile& file) const;

    std::filesystem::path folder;
    // The folder's text with "/" between names, and that text as the start of what lies below it:
    // a request is found by working on text, and its path made only to open the file.
    std::string folderText;
    std::string folderPrefix;
    // How much of folderText is its root ("/", or "C:/" on Windows), which ".." never goes above.
    std::size_t rootLength;
    MemoryReader readInMemory;
};

} // namespace vantle
