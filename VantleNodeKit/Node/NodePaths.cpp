/*
 * Works out the node's folders from an environment map, then loads and stores the files in them.
 * standard() has to come first: it creates the data folder, clears hook folders of ended runs and
 * makes this run's own, and the value it returns carries the paths the other methods use. The
 * loaders tell a missing file, an unreadable one and one that does not decode apart, because only
 * the unreadable one must stop the caller. The JSON files are written through AtomicFile::replace.
 */
#include "VantleNodeKit/Node/NodePaths.h"

#include "Platform/AtomicFile.h"
#include "Platform/BrokenFile.h"
#include "Platform/FileContents.h"
#include "Platform/FileStatus.h"
#include "Platform/Folder.h"
#include "Platform/HostName.h"
#include "Platform/NodeLog.h"
#include "Platform/Permissions.h"
#include "Platform/Process.h"
#include "Platform/ProcessEnvironment.h"
#include "Platform/ProcessID.h"
#include "Platform/Try.h"
#include "Platform/UTF8Path.h"
#include "Platform/UserFolders.h"

#include <cctype>
#include <charconv>
#include <iomanip>
#include <sstream>

namespace vantle {

namespace {

// Unset and set to empty both come back as empty text, so callers need only test empty().
std::string valueOf(const NodePaths::Environment& environment, const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

std::filesystem::path dataDirectoryFor(const NodePaths::Environment& environment) {
    const std::string chosen = valueOf(environment, NodePaths::directoryOverrideKey);
    if (!chosen.empty())
        return std::filesystem::absolute(pathFromUTF8(chosen)).lexically_normal();
    return pathFromUTF8(UserFolders::dataHome(environment)) / "Vantle Node";
}

// The process id a hook-settings folder is named after: the decimal digits right after the prefix.
std::optional<ProcessID> ownerOf(std::string_view name) {
    // substr throws when the name is shorter than the prefix, so a caller must have checked the
    // prefix already, as removeStaleSettingsDirectories does.
    std::string_view rest = name.substr(NodePaths::settingsPrefix.size());
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])))
        ++digits;
    std::int32_t pid = 0;
    // Digits too large for 32 bits are reported as an error and the name then has no owner.
    // "vantle-hooks-4321-1b9d6bcd" gives 4321; "vantle-hooks-x" has no digits and gives nothing.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + digits, pid);
    if (digits == 0 || error != std::errc())
        return std::nullopt;
    return ProcessID(pid);
}

// The temporary folder may be shared with other users: only this user's own entries are removed, and
// a link is never followed (removing one removes the link alone).
bool ownedEntry(const std::filesystem::path& path) {
    const auto status = FileStatus::ofEntry(path);
    // An entry whose status cannot be had counts as someone else's and is left alone.
    return status && status->ownedByThisUser;
}

bool isStale(const std::string& name) {
    const auto owner = ownerOf(name);
    // A name without a usable process id is stale at once. One carrying this process's own id is
    // kept, even if an earlier process with the same id made it.
    return !owner || (*owner != ProcessID::current() && !Process::exists(*owner));
}

std::string octal(unsigned mode) {
    std::ostringstream text;
    // Padded to four digits, so that a mode of octal 755 reads "0755" in the log.
    text << std::oct << std::setw(4) << std::setfill('0') << mode;
    return text.str();
}

std::string computerName() {
    const auto environment = ProcessEnvironment::current();
    const std::string name = valueOf(environment, "COMPUTERNAME");
    return name.empty() ? HostName::current() : name;
}

} // namespace

std::expected<NodePaths, SystemError> NodePaths::standard(const Environment& environment) {
    NodePaths paths;
    paths.dataDirectory = dataDirectoryFor(environment);
    VANTLE_TRY(Folder::create(paths.dataDirectory, FileAccess::ownerOnly));

    const std::filesystem::path temporary = pathFromUTF8(UserFolders::temporary(environment));
    removeStaleSettingsDirectories(temporary);
    // The random part keeps this run's name apart from a folder left by an earlier process with
    // the same id, which isStale spares. Process 4321 gets a name such as
    // "vantle-hooks-4321-1b9d6bcd".
    const std::string runID = UUID::random().lower().substr(0, 8);
    paths.settingsDirectory =
        temporary / pathFromUTF8(std::string(settingsPrefix) + ProcessID::current().text() + "-" + runID);
    VANTLE_TRY(Folder::create(paths.settingsDirectory, FileAccess::ownerOnly));

    // The variable replaces the whole .claude folder, not its parent: "/srv/cc" leads to
    // "/srv/cc/projects".
    const std::string claudeConfig = valueOf(environment, "CLAUDE_CONFIG_DIR");
    const std::filesystem::path claudeFolder = claudeConfig.empty()
                                                   ? pathFromUTF8(UserFolders::home(environment)) / ".claude"
                                                   : pathFromUTF8(claudeConfig);
    paths.claudeProjects = claudeFolder / "projects";
    return paths;
}

void NodePaths::removeStaleSettingsDirectories(const std::filesystem::path& folder) {
    std::error_code error;
    // Collected first and removed after the loop, because it is unspecified whether a directory
    // iterator still reports entries removed while it runs.
    std::vector<std::filesystem::path> stale;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = utf8Text(entry.path().filename());
        // The order matters: the prefix test guards the substr in ownerOf, and the file status is
        // looked up only for names that are already stale.
        if (name.starts_with(settingsPrefix) && isStale(name) && ownedEntry(entry.path()))
            stale.push_back(entry.path());
    }
    for (const auto& path : stale)
        std::filesystem::remove_all(path, error);
}

void NodePaths::prepareDataDirectory() const {
    for (const auto& change : Permissions::closeToOthers(dataDirectory))
        NodeLog::info("다른 사용자도 바꿀 수 있어서 주인만 쓸 수 있게 바꿨어요: " + utf8Text(change.path) +
                      " (" + octal(change.before) + " → " + octal(change.after) + ")");
    for (const auto& file : AtomicFile::removeInterruptedWrites(dataDirectory))
        NodeLog::info("중단된 쓰기가 남긴 임시 파일을 지웠어요: " + utf8Text(file.filename()));
}

std::expected<NodeIdentity, SystemError> NodePaths::loadIdentity() const {
    const auto text = FileContents::read(identityFile());
    if (!text && text.error() != std::errc::no_such_file_or_directory)
        return std::unexpected(text.error());
    if (text) {
        if (auto identity = NodeIdentity::decode(*text))
            return *identity;
        BrokenFile::moveAside(identityFile(), "id와 name이 있는 JSON 객체가 아니에요", std::chrono::system_clock::now());
    }
    // Reached both when there was no file and when a broken one has just been moved aside.
    NodeIdentity identity{UUID::random(), NodeIdentity::defaultName(computerName())};
    // A failed save does not stop the node: it runs with this identity, but a later start that
    // still finds no node.json will make a different one.
    if (auto saved = saveIdentity(identity); !saved)
        NodeLog::error("node.json 저장 실패: " + saved.error().systemWords());
    return identity;
}

std::expected<void, SystemError> NodePaths::saveIdentity(const NodeIdentity& identity) const {
    return AtomicFile::replace(identityFile(), identity.encoded());
}

std::expected<WorkspaceList, SystemError> NodePaths::loadWorkspaces() const {
    const auto text = FileContents::read(workspacesFile());
    if (!text && text.error() == std::errc::no_such_file_or_directory)
        return WorkspaceList::empty();
    if (!text)
        return std::unexpected(text.error());
    auto list = WorkspaceList::decode(*text);
    if (list)
        return std::move(*list);
    // The broken file has to be moved before the empty list is returned, since the next save()
    // replaces workspaces.json and would destroy what could still be recovered from it.
    BrokenFile::moveAside(workspacesFile(), list.error().message, std::chrono::system_clock::now());
    return WorkspaceList::empty();
}

void NodePaths::save(const WorkspaceList& list) const {
    if (auto written = AtomicFile::replace(workspacesFile(), list.encoded()); !written)
        NodeLog::error("워크스페이스 저장 실패: " + written.error().systemWords());
}

std::expected<std::string, SystemError> NodePaths::writeSettings(std::string_view data,
                                                                 const UUID& routeID) const {
    // The name depends on the route id alone, so writing again for the same id, as a restart of
    // its session does, replaces the earlier file.
    const std::filesystem::path file = settingsDirectory / pathFromUTF8(routeID.lower() + ".json");
    VANTLE_TRY(AtomicFile::replace(file, data));
    return utf8Text(file);
}

void NodePaths::removeSettingsDirectory() const {
    std::error_code ignored;
    std::filesystem::remove_all(settingsDirectory, ignored);
}

} // namespace vantle
