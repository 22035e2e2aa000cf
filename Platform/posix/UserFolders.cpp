/*
 * Works out a user's folders from the environment map it is given, not from the process's own
 * variables. The data, config and state folders each come from an XDG variable if that holds an
 * absolute path, and otherwise from a fixed folder under home. Home itself falls back to the
 * account database, then to "/". Nothing here creates a folder or checks that it exists.
 */
#include "Platform/UserFolders.h"

#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vantle {

namespace {

std::string valueOf(const UserFolders::Environment& environment, const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

// A folder variable that the XDG rules accept: set, and an absolute path.
std::string absoluteValueOf(const UserFolders::Environment& environment, const std::string& name) {
    auto value = valueOf(environment, name);
    return value.starts_with('/') ? value : std::string();
}

std::string accountHome() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no fixed limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing account also returns 0, but leaves found null. pw_dir points into buffer, so it is
    // copied into the returned string before buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string underHome(const UserFolders::Environment& environment, const char* folder) {
    // The folder must be relative, as an absolute right-hand side would replace home.
    return (std::filesystem::path(UserFolders::home(environment)) / folder).string();
}

} // namespace

std::string UserFolders::home(const Environment& environment) {
    auto home = valueOf(environment, "HOME");
    // Unlike the XDG variables, a relative HOME is accepted as it stands.
    return home.empty() ? accountHome() : home;
}

std::string UserFolders::dataHome(const Environment& environment) {
    auto folder = absoluteValueOf(environment, "XDG_DATA_HOME");
    return folder.empty() ? underHome(environment, ".local/share") : folder;
}

std::string UserFolders::configHome(const Environment& environment) {
    auto folder = absoluteValueOf(environment, "XDG_CONFIG_HOME");
    return folder.empty() ? underHome(environment, ".config") : folder;
}

std::string UserFolders::stateHome(const Environment& environment) {
    auto folder = absoluteValueOf(environment, "XDG_STATE_HOME");
    return folder.empty() ? underHome(environment, ".local/state") : folder;
}

std::string UserFolders::temporary(const Environment& environment) {
    // The first absolute path wins: with XDG_RUNTIME_DIR=run and TMPDIR=/var/tmp, the result is
    // /var/tmp.
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        auto folder = absoluteValueOf(environment, name);
        if (!folder.empty())
            return folder;
    }
    return "/tmp";
}

} // namespace vantle
