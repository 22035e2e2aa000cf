// workspaces.json is read at start and an older one may be imported from any file the user names:
// decoding must never crash, what decodes must be written back to the same list, and importing a list
// into itself must change nothing.
#include "Core/WorkspaceList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto list = WorkspaceList::decoded(text);
    if (!list)
        return 0;
    if (WorkspaceList::decoded(list->encoded()) != *list)
        std::abort();
    if (list->merging(*list) != *list)
        std::abort();
    return 0;
}
