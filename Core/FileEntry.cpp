/*
 * Cuts the last component out of a path as a view into it: "/a/b/" gives "b", and "/" stays "/".
 */
#include "Core/FileEntry.h"

namespace vantle {

std::string_view FileEntry::name() const {
    std::string_view whole = path;
    while (whole.size() > 1 && whole.ends_with('/'))
        whole.remove_suffix(1);
    const auto slash = whole.rfind('/');
    return slash == std::string_view::npos || whole.size() == 1 ? whole : whole.substr(slash + 1);
}

} // namespace vantle
