#pragma once

#include <string>

namespace vantle {

struct HomeFolder {
    // The current user's home folder: $HOME when set and not empty, else the user database's
    // entry; "/" when neither gives one.
    static std::string path();
};

} // namespace vantle
