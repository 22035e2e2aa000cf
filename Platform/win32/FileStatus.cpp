/*
 * Describes the file at a path by its kind, size, last write time and whether this process's user
 * owns it, and tells whether Windows would start it as a program. Both lookups go through
 * statusOf, which opens one handle and takes every answer from it, so the answers belong to one
 * file even if the path is replaced meanwhile. The flags passed in decide whether a link is
 * followed. The program check starts from the lookup that follows links, then compares the
 * extension with PATHEXT.
 */
#include "Platform/FileStatus.h"

#include "Platform/ProcessEnvironment.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/ReparsePoint.h"
#include "Platform/win32/WidePath.h"

#include <aclapi.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace vantle {

namespace {

// FILETIME counts 100 ns steps from 1601; the system clock counts from 1970.
std::chrono::system_clock::time_point timeOf(FILETIME time) {
    constexpr std::int64_t from1601To1970 = 116444736000000000;
    // Signed, so that a time before 1970 comes out negative. A FILETIME of 116444736010000000
    // leaves 10000000 ticks, one second after 1970.
    const std::int64_t ticks =
        static_cast<std::int64_t>(std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime) - from1601To1970;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ticks * 100)));
}

// The user this process runs as, to compare owners with.
std::vector<BYTE> processUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // This call only asks for the size: the SID lies behind the TOKEN_USER in the same buffer, so
    // the struct's own size is too small.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        user.clear();
    CloseHandle(token);
    return user;
}

bool ownedByThisUser(HANDLE opened) {
    // Read once and kept. If that read failed, the empty result is kept too, and no file counts as
    // owned.
    static const std::vector<BYTE> user = processUser();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (user.empty() || GetSecurityInfo(opened, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool same = EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
    // The owner points into the descriptor, so this waits until the comparison is done.
    LocalFree(descriptor);
    return same;
}

// Opened for its attributes and owner only, so that a file held open by others is still described.
std::expected<FileStatus, SystemError> statusOf(const std::filesystem::path& path, DWORD flags) {
    const auto failed = [&](std::string_view call) {
        return std::unexpected(SystemError::last(std::string(call) + "(" + utf8PathOf(path) + ")"));
    };
    // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW would refuse to open a folder.
    FileDescriptor opened(handleOf(CreateFileW(widePathOf(path).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr)));
    if (!opened)
        return failed("CreateFileW");
    const HANDLE handle = windowsHandleOf(opened);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return failed("GetFileInformationByHandle");
    FileStatus::Kind kind = FileStatus::Kind::other;
    // Asked before the folder test, because a junction or a link to a folder carries the directory
    // attribute too.
    if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) && isLink(handle))
        kind = FileStatus::Kind::link;
    else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        kind = FileStatus::Kind::folder;
    else if (GetFileType(handle) == FILE_TYPE_DISK)
        kind = FileStatus::Kind::regular;
    return FileStatus{
        .kind = kind,
        .size = std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow,
        .modified = timeOf(information.ftLastWriteTime),
        .ownedByThisUser = ownedByThisUser(handle),
    };
}

std::string upperCase(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The extensions that Windows starts as programs: PATHEXT, as a shell reads it.
std::vector<std::string> programExtensions() {
    const auto environment = ProcessEnvironment::current();
    const auto found = std::ranges::find_if(environment, [](const auto& entry) { return upperCase(entry.first) == "PATHEXT"; });
    std::string list = found == environment.end() || found->second.empty() ? ".COM;.EXE;.BAT;.CMD" : found->second;
    std::vector<std::string> extensions;
    // Empty pieces are skipped: ".COM;;.EXE" gives .COM from 0 to 4, nothing at 5 and .EXE from 6
    // to 10, and then 11 ends the loop.
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(';', at), list.size());
        if (end > at)
            extensions.push_back(upperCase(list.substr(at, end - at)));
        at = end + 1;
    }
    return extensions;
}

} // namespace

std::expected<FileStatus, SystemError> FileStatus::of(const std::filesystem::path& path) {
    return statusOf(path, 0);
}

std::expected<FileStatus, SystemError> FileStatus::ofEntry(const std::filesystem::path& path) {
    return statusOf(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool FileStatus::isExecutable(const std::filesystem::path& path) {
    // Windows has no permission to start a file: what it starts is told by the file's extension.
    const auto status = of(path);
    if (!status || status->kind != Kind::regular)
        return false;
    const auto extensions = programExtensions();
    // A name without an extension never matches, since the list holds no empty entry.
    return std::ranges::find(extensions, upperCase(utf8PathOf(path.extension()))) != extensions.end();
}

} // namespace vantle
