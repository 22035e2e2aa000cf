/*
 * Takes the system's lock on a file inside the data directory and wraps it for its holder.
 */
#include "VantleNodeKit/CommandLine/DataDirectoryLock.h"

#include "Platform/Try.h"

namespace vantle {

std::expected<DataDirectoryLock, SystemError>
DataDirectoryLock::acquire(const std::filesystem::path& folder) {
    return DataDirectoryLock(VANTLE_TRY(FileLock::acquire(folder / fileName)));
}

} // namespace vantle
