#include "VantleNodeKit/Node/Server/WebFolder.h"

#include "Platform/UTF8Path.h"
#include "VantleNodeKit/Node/FileService.h"

#include <algorithm>
#include <array>
#include <cctype>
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

std::string extensionOf(const std::filesystem::path& path) {
    const std::string extension = utf8Text(path.extension());
    return extension.empty() ? extension : extension.substr(1);
}

// Whether `path` names something below `root` (both standardised), not `root` itself.
bool isBelow(const std::string& path, const std::filesystem::path& root) {
    const std::string prefix = utf8GenericText(root) == "/" ? "/" : utf8GenericText(root) + "/";
    return path.starts_with(prefix) && path.size() > prefix.size();
}

bool holdsIndex(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(folder / "index.html", error);
}

} // namespace

WebFolder::WebFolder(const std::filesystem::path& folder, MemoryReader readInMemory)
    : folder(standardized(folder)), readInMemory(std::move(readInMemory)) {}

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
    const auto readWhole =
        [](const RegularFile& file) -> std::expected<std::optional<std::string>, SystemError> {
        return file.read();
    };
    return *answerReading(method, requestPath, readWhole);
}

std::optional<HTTPServerResponse> WebFolder::answerFromMemory(std::string_view method,
                                                              std::string_view requestPath) const {
    return answerReading(method, requestPath, readInMemory);
}

template <class Read>
std::optional<HTTPServerResponse>
WebFolder::answerReading(std::string_view method, std::string_view requestPath, const Read& read) const {
    std::string_view relative = requestPath == "/" ? std::string_view("index.html") : requestPath;
    while (relative.starts_with('/'))
        relative.remove_prefix(1);
    auto file = candidate(relative);
    if (!file)
        return HTTPServerResponse::text(missingFile, 404);

    // The file is judged and read through the one descriptor opened here, so that no other file put
    // at its path meanwhile is served in its place.
    std::filesystem::path chosen = std::move(*file);
    auto opened = RegularFile::open(chosen);
    if (!opened) {
        if (!extensionOf(chosen).empty())
            return HTTPServerResponse::text(missingFile, 404);
        chosen = folder / "index.html";
        opened = RegularFile::open(chosen);
    }
    if (!opened || !liesInside(*opened))
        return HTTPServerResponse::text(missingFile, 404);
    auto bytes = read(*opened);
    if (!bytes)
        return HTTPServerResponse::text(missingFile, 404);
    if (!*bytes)
        return std::nullopt;

    // Only the hashed build output under assets/ may be kept for good; looking at the path inside the
    // folder keeps a folder named "assets" above it from freezing index.html in browsers.
    const std::string inside = utf8GenericText(chosen).substr(utf8GenericText(folder).size());
    HTTPServerResponse response;
    response.headers = {{"Content-Type", webType(extensionOf(chosen))},
                        {"Cache-Control", inside.find("/assets/") != std::string::npos
                                              ? "public, max-age=31536000, immutable"
                                              : "no-cache"}};
    if (method != "HEAD")
        response.body = std::move(**bytes);
    return response;
}

std::optional<std::filesystem::path> WebFolder::candidate(std::string_view relative) const {
    // A backslash or a colon means nothing here but would name another folder or a drive elsewhere;
    // a NUL would cut the path short of what was checked.
    if (relative.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
        return std::nullopt;
    std::string joined = utf8GenericText((folder / pathFromUTF8(relative)).lexically_normal());
    while (joined.size() > 1 && joined.back() == '/')
        joined.pop_back();
    if (!isBelow(joined, folder))
        return std::nullopt;
    return pathFromUTF8(joined);
}

bool WebFolder::liesInside(const RegularFile& file) const {
    const auto real = file.realPath();
    if (!real)
        return false;
    // A real location holds no links, so a folder it lies below is its own real location: the
    // folder needs resolving, a readlink for each of its parts, only when it is or lies in a link.
    // Resolved then on every such request, so that a folder (or a link to it) replaced while the node
    // runs is judged as it is now.
    if (isBelow(utf8GenericText(*real), folder))
        return true;
    std::error_code error;
    const auto realFolder = std::filesystem::canonical(folder, error);
    return !error && isBelow(utf8GenericText(*real), realFolder);
}

} // namespace vantle
