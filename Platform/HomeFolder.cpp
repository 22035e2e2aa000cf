/*
 * Repeats the home folder lookup on every call, keeping no result.
 */
#include "Platform/HomeFolder.h"

#include "Platform/ProcessEnvironment.h"
#include "Platform/UserFolders.h"

namespace vantle {

std::string HomeFolder::path() {
    return UserFolders::home(ProcessEnvironment::current());
}

} // namespace vantle
