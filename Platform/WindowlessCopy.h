#pragma once

#include <string_view>

namespace vantle {

// The copy of the program that start at login runs, so that no window opens for it. On Windows it is
// the program built for the graphical subsystem, told apart by its image's header alone; on Linux, where
// no program opens a window, it is a link to the program named `launcherName`, told apart by the name
// the process was started under (the executable's own path would resolve the link).
struct WindowlessCopy {
    static bool isThisProcess(std::string_view launcherName);
};

} // namespace vantle
