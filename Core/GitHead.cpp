/*
 * Resolves a folder to its git directory and reads the HEAD file there, without running git. A
 * ".git" directory is used directly, while a ".git" file is first parsed for the path it points
 * to. The text of HEAD then yields a branch name, a shortened commit or nothing.
 */
#include "Core/GitHead.h"

#include "Platform/FileContents.h"
#include "Platform/UTF8Path.h"
#include "Platform/Unicode.h"

#include <algorithm>
#include <filesystem>

namespace vantle {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view branchPrefix = "ref: refs/heads/";
constexpr std::string_view gitdirPrefix = "gitdir: ";

// A small regular file as UTF-8 text.
std::optional<std::string> textFile(const fs::path& file) {
    auto bytes = FileContents::read(file);
    if (!bytes || !Unicode::isWellFormed(*bytes))
        return std::nullopt;
    return std::move(*bytes);
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::optional<std::string> GitHead::branch(const std::string& folder) {
    const fs::path dotGit = pathFromUTF8(folder) / ".git";
    // With an error code, a missing ".git" yields a status that is neither directory nor file
    // instead of throwing.
    std::error_code ignored;
    const fs::file_status status = fs::status(dotGit, ignored);
    fs::path gitDir;
    if (fs::is_directory(status)) {
        gitDir = dotGit;
    } else if (fs::is_regular_file(status)) {
        const auto text = textFile(dotGit);
        const auto pointed = text ? gitDirectory(*text) : std::nullopt;
        if (!pointed)
            return std::nullopt;
        // A relative target counts from the folder: "/w/sub" with "../.git/modules/sub" gives
        // "/w/sub/../.git/modules/sub".
        gitDir = pathFromUTF8(folder) / pathFromUTF8(*pointed); // an absolute path replaces the folder
    } else {
        return std::nullopt;
    }
    const auto head = textFile(gitDir / "HEAD");
    return head ? branchFromHEAD(*head) : std::nullopt;
}

std::optional<std::string> GitHead::branchFromHEAD(std::string_view head) {
    const std::string_view text = Unicode::trimWhitespaceAndLineBreaks(head);
    if (text.starts_with(branchPrefix)) {
        // All that follows the prefix is kept, slashes included: "ref: refs/heads/feature/x" gives
        // "feature/x".
        const std::string_view name = text.substr(branchPrefix.size());
        // A reftable repository keeps this stub in HEAD for older readers; its real HEAD is elsewhere,
        // and no branch may be named so.
        if (name == ".invalid")
            return std::nullopt;
        return std::string(name);
    }
    // Full commit ids have 40 hex digits with SHA-1 and 64 with SHA-256. A ref outside refs/heads/
    // also gets here and fails the digit test, so it gives none.
    if (text.size() >= 40 && std::ranges::all_of(text, isHexDigit))
        return std::string(text.substr(0, 7));
    return std::nullopt;
}

std::optional<std::string> GitHead::gitDirectory(std::string_view dotGitFile) {
    const std::string_view text = Unicode::trimWhitespaceAndLineBreaks(dotGitFile);
    if (!text.starts_with(gitdirPrefix))
        return std::nullopt;
    return std::string(text.substr(gitdirPrefix.size()));
}

} // namespace vantle
