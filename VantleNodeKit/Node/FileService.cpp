#include "VantleNodeKit/Node/FileService.h"

#include "Core/FileListing.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileStatus.h"
#include "Platform/Folder.h"
#include "Platform/HomeFolder.h"
#include "Platform/PathForm.h"
#include "Platform/RegularFile.h"
#include "Platform/Try.h"
#include "Platform/UTF8Path.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>

namespace vantle {

namespace {

// Dot segments and repeated separators removed, "/" between names; no trailing separator except
// after a root ("/", "C:/").
std::string standardised(const std::filesystem::path& path) {
    const std::filesystem::path normal = path.lexically_normal();
    std::string text = utf8GenericText(normal);
    while (normal.has_relative_path() && text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// Links resolved as far as the path exists; the missing rest is kept as it stands.
std::string withLinksResolved(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(pathFromUTF8(path), error);
    return error ? path : standardised(resolved);
}

// A root given as itself keeps its normal form; any other path is made absolute (a root given on
// the command line may be relative to the working folder), standardised, and its links resolved.
std::string normalised(const std::string& path) {
    if (auto root = PathForm::root(path)) {
        return *root;
    }
    const std::filesystem::path given = pathFromUTF8(path);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(given, error);
    return withLinksResolved(standardised(error ? given : absolute));
}

// What every path inside `path` begins with: the path and one "/" ("/w/app/", and "C:/" for a root), so
// that "/w/apple" is not taken to lie inside "/w/app".
std::string insidePrefix(std::string path) {
    if (!path.ends_with('/')) {
        path += '/';
    }
    return path;
}

} // namespace

std::string FileService::Error::message() const {
    if (const Failure* refusal = failure()) {
        switch (*refusal) {
        case Failure::notAbsolute:
            return "절대 경로가 아니에요";
        case Failure::outsideRoots:
            return "허용한 폴더 밖이에요";
        case Failure::tooLarge:
            return "파일이 너무 커요";
        case Failure::notFound:
            return "파일이 없어요";
        }
    }
    return std::get<SystemError>(value).systemWords();
}

std::vector<std::string> FileService::defaultRoots() {
    std::vector<std::string> roots{HomeFolder::path()};
    std::ranges::copy(PathForm::fixedRoots(), std::back_inserter(roots));
    return roots;
}

FileService::FileService(const std::vector<std::string>& roots, std::size_t maxReadBytes)
    : readLimit(maxReadBytes) {
    for (const std::string& root : roots) {
        const std::string normal = normalised(root);
        const std::string prefix = insidePrefix(PathForm::comparable(normal));
        if (std::ranges::find(comparedRoots, prefix) == comparedRoots.end()) {
            allowed.push_back(normal);
            comparedRoots.push_back(prefix);
        }
    }
}

FileService::Result<std::string> FileService::resolve(std::string_view path) const {
    // A NUL would end the path early in every system call, so the checked path and the opened
    // one could differ.
    if (!PathForm::isLocalAbsolute(path) || path.find('\0') != std::string_view::npos) {
        return std::unexpected(Failure::notAbsolute);
    }
    std::string candidate = normalised(std::string(path));
    if (!isInsideRoots(candidate)) {
        return std::unexpected(Failure::outsideRoots);
    }
    return candidate;
}

bool FileService::isInsideRoots(const std::string& candidate) const {
    const std::string compared = insidePrefix(PathForm::comparable(candidate));
    return std::ranges::any_of(comparedRoots, [&](const std::string& root) { return compared.starts_with(root); });
}

FileService::Result<std::vector<WireFileEntry>> FileService::list(std::string_view path) const {
    const auto resolved = VANTLE_TRY(resolve(path));
    auto entries = VANTLE_TRY(FileListing::read(resolved));
    std::vector<WireFileEntry> listed;
    listed.reserve(entries.size());
    for (const FileEntry& entry : entries) {
        WireFileEntry wire{.name = std::string(entry.name()), .path = entry.path, .isDirectory = entry.isDirectory};
        if (const auto status = FileStatus::of(pathFromUTF8(entry.path))) {
            if (status->kind != FileStatus::Kind::folder) {
                wire.size = static_cast<std::int64_t>(status->size);
            }
            wire.modifiedAt = WireDate::from(status->modified);
        }
        listed.push_back(std::move(wire));
    }
    return listed;
}

FileService::Result<FileService::OpenFile> FileService::open(std::string_view path) const {
    const auto resolved = VANTLE_TRY(resolve(path));
    // The link check catches a link put in place after the path was resolved.
    auto file = RegularFile::open(pathFromUTF8(resolved), RegularFile::FinalLink::refused);
    if (!file) {
        // A link (ELOOP) points nowhere a device may go; devices, FIFOs and sockets (EINVAL) have no
        // size to check and may never end. A folder keeps the system's own words.
        const SystemError& error = file.error();
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
            error == std::errc::too_many_symbolic_link_levels || error == std::errc::invalid_argument) {
            return std::unexpected(Failure::notFound);
        }
        return std::unexpected(error);
    }
    const std::uint64_t size = file->openedSize();
    if (size > readLimit) {
        return std::unexpected(Failure::tooLarge);
    }
    return OpenFile{std::move(*file).takeDescriptor(), size, contentType(resolved)};
}

FileService::Result<void> FileService::write(std::string_view path, std::string_view bytes) const {
    const auto resolved = VANTLE_TRY(resolve(path));
    VANTLE_TRY(AtomicFile::replace(pathFromUTF8(resolved), bytes, FileAccess::ordinary));
    return {};
}

FileService::Result<void> FileService::makeDirectory(std::string_view path) const {
    const auto resolved = VANTLE_TRY(resolve(path));
    VANTLE_TRY(Folder::createOne(pathFromUTF8(resolved)));
    return {};
}

std::string FileService::contentType(std::string_view path) {
    const std::string name = utf8Text(pathFromUTF8(path).filename());
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::vector<std::pair<std::string_view, std::string_view>> media{
        {"png", "image/png"},   {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},   {"webp", "image/webp"},     {"svg", "image/svg+xml"},
        {"heic", "image/heic"}, {"pdf", "application/pdf"}, {"json", "application/json"},
    };
    for (const auto& [known, type] : media) {
        if (extension == known) {
            return std::string(type);
        }
    }
    static const std::vector<std::string_view> text{
        "",   "txt", "swift", "ts",  "tsx",  "jsx",  "py",  "rb",  "go",  "rs",  "c",   "h",   "cpp", "java",
        "kt", "sh",  "zsh",   "yml", "yaml", "toml", "xml", "csv", "log", "ini", "tex", "bib", "sql"};
    if (std::find(text.begin(), text.end(), extension) != text.end()) {
        return "text/plain; charset=utf-8";
    }
    return "application/octet-stream";
}

} // namespace vantle
