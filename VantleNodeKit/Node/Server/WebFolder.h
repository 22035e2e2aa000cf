#pragma once

#include "Platform/FileContents.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"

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
    // A file's bytes when all of them are in memory; nothing when reading them would wait for a disk.
    using MemoryReader =
        std::function<std::expected<std::optional<std::string>, SystemError>(const std::filesystem::path&)>;

    // The folder is kept standardised ("." and ".." resolved) and absolute.
    explicit WebFolder(const std::filesystem::path& folder,
                       MemoryReader readInMemory = FileContents::readInMemory);

    // "web" beside the executable, else "Resources/web" in the folder above it (an application
    // bundle), whichever holds an index.html first.
    static std::optional<std::filesystem::path>
    bundledWebDirectory(const std::optional<std::filesystem::path>& executable);
    // The Content-Type of a file with this extension (no dot, any case).
    static std::string webType(std::string_view extension);

    // The answer to a GET or HEAD of a request path; HEAD answers carry no body.
    HTTPServerResponse answer(std::string_view method, std::string_view requestPath) const;
    // The same answer when it needs no wait for a disk; nothing when the file's bytes are not all in
    // memory. Finding the file still asks the system for its entries (a stat, its links resolved, open
    // and fstat): a few small lookups that the system's caches of names and inodes keep for the app's
    // few files once they were made, and learning whether they are cached would cost as much as making
    // them. So a cold disk may hold up the first request for a file for its entries, never for its bytes.
    std::optional<HTTPServerResponse> answerFromMemory(std::string_view method,
                                                       std::string_view requestPath) const;

    const std::filesystem::path& path() const { return folder; }

private:
    // The answer with the file's bytes from `read`, which gives nothing when it would rather not wait.
    template <class Read>
    std::optional<HTTPServerResponse> answerReading(std::string_view method, std::string_view requestPath,
                                                    const Read& read) const;
    // The file inside the folder that a request path names; none when the path leaves the folder or
    // names the folder itself.
    std::optional<std::filesystem::path> candidate(std::string_view relative) const;
    // Where `file` really is, links resolved; none when that is outside the folder's own real
    // location (or cannot be resolved), so that a link leaves the folder no more than ".." does.
    std::optional<std::filesystem::path> realLocationInside(const std::filesystem::path& file) const;

    std::filesystem::path folder;
    MemoryReader readInMemory;
};

} // namespace vantle
