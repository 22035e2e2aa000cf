#pragma once

#include "Platform/SystemError.h"

#include <expected>
#include <memory>
#include <vector>
#include <winsock2.h>
// After Winsock's header, which windows.h would otherwise replace by the old one.
#include <windows.h>

namespace vantle {

// The thread attribute list of a process start: the only handles the child inherits, or the pseudo
// console it is attached to. Whatever else is inheritable in this process at that moment stays here.
class StartupAttributes {
public:
    // `inherited` are made inheritable; each may be named once only.
    static std::expected<std::unique_ptr<StartupAttributes>, SystemError>
    inheriting(std::vector<HANDLE> inherited);
    static std::expected<std::unique_ptr<StartupAttributes>, SystemError> attachedTo(HPCON console);
    ~StartupAttributes();
    StartupAttributes(const StartupAttributes&) = delete;
    StartupAttributes& operator=(const StartupAttributes&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST list() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    }
    // Whether the child inherits any handle at all, as CreateProcessW is told.
    BOOL inherits() const { return handles.empty() ? FALSE : TRUE; }

private:
    StartupAttributes() = default;
    std::expected<void, SystemError> prepare();
    std::expected<void, SystemError> set(DWORD_PTR attribute, void* value, SIZE_T size);

    std::vector<unsigned char> storage;
    std::vector<HANDLE> handles; // stay where they are until the start is done
    HPCON console = nullptr;
    bool prepared = false;
};

} // namespace vantle
