/*
 * Gives the host name, or an empty string on failure; the array's last byte stays zero to end the
 * text.
 */
#include "Platform/HostName.h"

#include <climits>
#include <unistd.h>

namespace vantle {

std::string HostName::current() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace vantle
