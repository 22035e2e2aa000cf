/*
 * Builds the one-entry attribute list that a process start takes, through either of two factories.
 * Each makes the object on the heap, has prepare() size and initialise the list inside `storage`,
 * then has set() fill the single entry. When a step fails, the unique_ptr destroys the half-built
 * object, and `prepared` tells the destructor whether there is a list to delete.
 */
#include "Platform/win32/StartupAttributes.h"

#include <algorithm>

namespace vantle {

std::expected<std::unique_ptr<StartupAttributes>, SystemError>
StartupAttributes::inheriting(std::vector<HANDLE> inherited) {
    std::unique_ptr<StartupAttributes> attributes(new StartupAttributes());
    // unique() drops only neighbours that are equal, hence the sort: {8, 4, 8} becomes {4, 8}.
    std::ranges::sort(inherited);
    inherited.erase(std::ranges::unique(inherited).begin(), inherited.end());
    attributes->handles = std::move(inherited);
    if (auto prepared = attributes->prepare(); !prepared)
        return std::unexpected(prepared.error());
    // With no handles the entry stays unset, and inherits() answers FALSE.
    if (attributes->handles.empty())
        return attributes;
    for (HANDLE handle : attributes->handles) {
        if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            return std::unexpected(SystemError::last("SetHandleInformation"));
    }
    // Windows keeps the pointer, not a copy of the array, so it must point into the member and not
    // into the parameter.
    if (auto set = attributes->set(PROC_THREAD_ATTRIBUTE_HANDLE_LIST, attributes->handles.data(),
                                   attributes->handles.size() * sizeof(HANDLE));
        !set)
        return std::unexpected(set.error());
    return attributes;
}

std::expected<std::unique_ptr<StartupAttributes>, SystemError> StartupAttributes::attachedTo(HPCON console) {
    std::unique_ptr<StartupAttributes> attributes(new StartupAttributes());
    attributes->console = console;
    if (auto prepared = attributes->prepare(); !prepared)
        return std::unexpected(prepared.error());
    // This attribute takes the console handle itself as its value, not the address of a variable
    // holding it.
    if (auto set = attributes->set(PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, attributes->console, sizeof(HPCON));
        !set)
        return std::unexpected(set.error());
    return attributes;
}

StartupAttributes::~StartupAttributes() {
    if (prepared)
        DeleteProcThreadAttributeList(list());
}

// The first call only tells the size the list needs, and fails saying so.
std::expected<void, SystemError> StartupAttributes::prepare() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage.resize(size);
    if (!InitializeProcThreadAttributeList(list(), 1, 0, &size))
        return std::unexpected(SystemError::last("InitializeProcThreadAttributeList"));
    prepared = true;
    return {};
}

std::expected<void, SystemError> StartupAttributes::set(DWORD_PTR attribute, void* value, SIZE_T size) {
    if (!UpdateProcThreadAttribute(list(), 0, attribute, value, size, nullptr, nullptr))
        return std::unexpected(SystemError::last("UpdateProcThreadAttribute"));
    return {};
}

} // namespace vantle
