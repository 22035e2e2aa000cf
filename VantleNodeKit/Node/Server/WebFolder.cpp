#include "VantleNodeKit/Node/Server/WebFolder.h"

#include "Platform/UTF8Path.h"
#include "VantleNodeKit/Node/FileService.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <utility>

namespace vantle {

namespace {

const std::string missingFile = "없는 파일이에요";

std::filesystem::path standardized(const std::filesystem::path& path) {
    std::string text = utf8GenericText(std::filesystem::absolute(path).lexically_normal());
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return pathFromUTF8(text);
}

std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The extension of the last name in a path's text, without its dot: none for a name whose only dot
// begins it, as std::filesystem has it.
std::string_view extensionOf(std::string_view text) {
    const std::string_view name = text.substr(text.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

// What the text of everything below a standardised folder begins with.
std::string prefixBelow(const std::string& folderText) {
    return folderText == "/" ? folderText : folderText + "/";
}

// Whether a path's text names something below the folder whose prefixBelow is `prefix`, not the
// folder itself.
bool isBelow(std::string_view path, std::string_view prefix) {
    return path.starts_with(prefix) && path.size() > prefix.size();
}

// An opened file's bytes as a reading from memory gives them, one that never comes up empty.
std::expected<std::optional<std::string>, SystemError> readWhole(const RegularFile& file) {
    auto bytes = file.read();
    if (!bytes)
        return std::unexpected(bytes.error());
    return std::optional(std::move(*bytes));
}

bool holdsIndex(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(folder / "index.html", error);
}

} // namespace

WebFolder::WebFolder(const std::filesystem::path& folder, MemoryReader readInMemory)
    : folder(standardized(folder)), folderText(utf8GenericText(this->folder)),
      folderPrefix(prefixBelow(folderText)), rootLength(utf8GenericText(this->folder.root_path()).size()),
      readInMemory(std::move(readInMemory)) {}

std::optional<std::filesystem::path>
WebFolder::bundledWebDirectory(const std::optional<std::filesystem::path>& executable) {
    if (!executable)
        return std::nullopt;
    const std::filesystem::path besides = executable->parent_path();
    for (const auto& candidate : {besides / "web", besides.parent_path() / "Resources" / "web"}) {
        if (holdsIndex(candidate))
            return standardized(candidate);
    }
    return std::nullopt;
}

std::string WebFolder::webType(std::string_view extension) {
    static const std::array<std::pair<std::string_view, std::string_view>, 12> types{{
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/manifest+json"},
        {"webmanifest", "application/manifest+json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"wasm", "application/wasm"},
    }};
    const std::string lower = lowercased(extension);
    for (const auto& [name, type] : types) {
        if (name == lower)
            return std::string(type);
    }
    return FileService::contentType("file." + lower);
}

HTTPServerResponse WebFolder::answer(std::string_view method, std::string_view requestPath) const {
    return *answerReading(method, requestPath, DiskWait::allowed);
}

std::optional<HTTPServerResponse> WebFolder::answerFromMemory(std::string_view method,
                                                              std::string_view requestPath) const {
    return answerReading(method, requestPath, DiskWait::refused);
}

std::optional<HTTPServerResponse>
WebFolder::answerReading(std::string_view method, std::string_view requestPath, DiskWait diskWait) const {
    std::string_view relative = requestPath == "/" ? std::string_view("index.html") : requestPath;
    while (relative.starts_with('/'))
        relative.remove_prefix(1);
    auto file = candidate(relative);
    if (!file)
        return HTTPServerResponse::text(missingFile, 404);

    // The file is judged and read through the one descriptor opened here, so that no other file put
    // at its path meanwhile is served in its place.
    std::string chosen = std::move(*file);
    auto opened = RegularFile::open(pathFromUTF8(chosen));
    if (!opened) {
        if (!extensionOf(chosen).empty())
            return HTTPServerResponse::text(missingFile, 404);
        chosen = folderPrefix + "index.html";
        opened = RegularFile::open(pathFromUTF8(chosen));
    }
    if (!opened || !liesInside(*opened))
        return HTTPServerResponse::text(missingFile, 404);
    const bool fromFile = opened->openedSize() > wholeUpTo;
    if (fromFile && diskWait == DiskWait::refused)
        return std::nullopt; // its pieces are read as its reader takes them, which may wait for a disk
    std::string body;
    if (!fromFile) {
        auto bytes = diskWait == DiskWait::allowed ? readWhole(*opened) : readInMemory(*opened);
        if (!bytes)
            return HTTPServerResponse::text(missingFile, 404);
        if (!*bytes)
            return std::nullopt;
        body = std::move(**bytes);
    }

    // Only the hashed build output under assets/ may be kept for good; looking at the path inside the
    // folder keeps a folder named "assets" above it from freezing index.html in browsers.
    const std::string_view inside = std::string_view(chosen).substr(folderText.size());
    HTTPServerResponse response;
    // Put in place, not copied out of a list of them: most of these values are too long to be kept
    // inside their strings.
    response.headers.emplace("Content-Type", webType(extensionOf(chosen)));
    response.headers.emplace("Cache-Control", inside.find("/assets/") != std::string::npos
                                                  ? "public, max-age=31536000, immutable"
                                                  : "no-cache");
    if (method == "HEAD")
        return response;
    if (fromFile) {
        const std::uint64_t size = opened->openedSize();
        response.file = std::make_shared<HTTPFileBody>(std::move(*opened).takeDescriptor(), size);
    } else {
        response.body = std::move(body);
    }
    return response;
}

std::optional<std::string> WebFolder::candidate(std::string_view relative) const {
    // A backslash or a colon means nothing here but would name another folder or a drive elsewhere;
    // a NUL would cut the path short of what was checked.
    if (relative.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
        return std::nullopt;
    // Name by name onto the folder's text, as the path's own lexical normalisation would: ".." may
    // climb above the folder (and come back into it), never above the root.
    std::string joined = folderText;
    joined.reserve(folderText.size() + 1 + relative.size());
    while (!relative.empty()) {
        const std::size_t end = std::min(relative.find('/'), relative.size());
        const std::string_view name = relative.substr(0, end);
        relative.remove_prefix(std::min(end + 1, relative.size()));
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            const std::size_t slash = joined.rfind('/');
            joined.resize(slash == std::string::npos || slash < rootLength ? rootLength : slash);
            continue;
        }
        // As a path joins names: no "/" after a root, which ends in one, or after a drive's bare name.
        if (joined.size() > rootLength)
            joined += '/';
        joined += name;
    }
    if (!isBelow(joined, folderPrefix))
        return std::nullopt;
    return joined;
}

bool WebFolder::liesInside(const RegularFile& file) const {
    const auto real = file.realPath();
    if (!real)
        return false;
    const std::string realText = utf8GenericText(*real);
    // A real location holds no links, so a folder it lies below is its own real location: the
    // folder needs resolving, a readlink for each of its parts, only when it is or lies in a link.
    // Resolved then on every such request, so that a folder (or a link to it) replaced while the node
    // runs is judged as it is now.
    if (isBelow(realText, folderPrefix))
        return true;
    std::error_code error;
    const auto realFolder = std::filesystem::canonical(folder, error);
    return !error && isBelow(realText, prefixBelow(utf8GenericText(realFolder)));
}

} // namespace vantle
