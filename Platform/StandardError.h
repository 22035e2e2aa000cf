#pragma once

#include <string_view>

namespace vantle {

// The process's standard error, where the node's lines go when they have no log file.
struct StandardError {
    // Writes all of `bytes`; what cannot be written is lost, for there is nowhere left to tell.
    static void write(std::string_view bytes);
};

} // namespace vantle
