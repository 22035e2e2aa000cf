/*
 * Gives the system family as a constant and its name from uname, or "Linux" if that call fails.
 */
#include "Platform/SystemName.h"

#include <sys/utsname.h>

namespace vantle {

const SystemName::Family SystemName::family = SystemName::Family::posix;

std::string SystemName::current() {
    utsname system{};
    return uname(&system) == 0 ? std::string(system.sysname) : std::string("Linux");
}

} // namespace vantle
