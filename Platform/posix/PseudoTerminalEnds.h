#pragma once

#include "Platform/PseudoTerminal.h"

#include <string>

namespace vantle {

// On Linux the near end is the pseudo terminal's master, and a child reaches the far end by its path.
struct PseudoTerminal::Ends {
    FileDescriptor near;
    std::string farPath;
};

} // namespace vantle
