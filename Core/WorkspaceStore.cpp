/*
 * Loads the list once, in the constructor, which also settles whether later changes reach the
 * disk. Each replacement updates memory first and then writes the whole list, if loading left
 * saving on.
 */
#include "Core/WorkspaceStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileContents.h"
#include "Platform/UTF8Path.h"

#include <chrono>

namespace vantle {

namespace {

// "workspaces.json.unreadable-<milliseconds since 1970>" beside the file.
std::filesystem::path asideName(const std::filesystem::path& file) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return pathFromUTF8(utf8Text(file) + ".unreadable-" + std::to_string(now.count()));
}

} // namespace

WorkspaceStore::WorkspaceStore(std::filesystem::path file) : file(std::move(file)) {
    load();
}

void WorkspaceStore::load() {
    const auto bytes = FileContents::read(file);
    if (!bytes) {
        // A missing file is a fresh start and may be created. Any other read error leaves saving
        // off.
        saving = bytes.error() == std::errc::no_such_file_or_directory;
        return;
    }
    if (auto decoded = WorkspaceList::decoded(*bytes)) {
        current = std::move(*decoded);
        saving = true;
        return;
    }
    std::error_code error;
    const std::filesystem::path aside = asideName(file);
    std::filesystem::rename(file, aside, error);
    // Saving goes on only once the undecodable file is out of the way, since the next write would
    // otherwise replace it.
    saving = !error;
    if (!error)
        movedTo = aside;
}

std::expected<void, SystemError> WorkspaceStore::replace(WorkspaceList list) {
    current = std::move(list);
    if (!saving)
        return std::unexpected(
            SystemError::ofKind("write(" + utf8Text(file) + ")", std::errc::operation_not_permitted));
    return AtomicFile::replace(file, current.encoded());
}

} // namespace vantle
