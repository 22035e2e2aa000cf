#pragma once

#include "VantleNodeKit/Transport/HTTPServerResponse.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The web app's files, served to browsers as they are. Every answer comes from inside the folder,
// also after symbolic links are followed; a path without an extension that names no file gets the
// app's index.html, so that the app's own routes load the app.
class WebFolder {
public:
    // The folder is kept standardised ("." and ".." resolved) and absolute.
    explicit WebFolder(const std::filesystem::path& folder);

    // "web" beside the executable, else "Resources/web" in the folder above it (an application
    // bundle), whichever holds an index.html first.
    static std::optional<std::filesystem::path>
    bundledWebDirectory(const std::optional<std::filesystem::path>& executable);
    // The Content-Type of a file with this extension (no dot, any case).
    static std::string webType(std::string_view extension);

    // The answer to a GET or HEAD of a request path; HEAD answers carry no body.
    HTTPServerResponse answer(std::string_view method, std::string_view requestPath) const;

    const std::filesystem::path& path() const { return folder; }

private:
    // The file inside the folder that a request path names; none when the path leaves the folder or
    // names the folder itself.
    std::optional<std::filesystem::path> candidate(std::string_view relative) const;
    // Where `file` really is, links resolved; none when that is outside the folder's own real
    // location (or cannot be resolved), so that a link leaves the folder no more than ".." does.
    std::optional<std::filesystem::path> realLocationInside(const std::filesystem::path& file) const;

    std::filesystem::path folder;
};

} // namespace vantle
