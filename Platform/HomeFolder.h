#pragma once

#include <string>

namespace vantle {

struct HomeFolder {
    // The current user's home folder, as UserFolders::home finds it in this process's environment.
    static std::string path();
};

} // namespace vantle
