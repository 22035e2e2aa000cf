/*
 * Returns the computer's DNS host name as UTF-8, or an empty string when Windows does not give it.
 */
#include "Platform/HostName.h"

#include "Platform/win32/WideText.h"

#include <windows.h>

namespace vantle {

std::string HostName::current() {
    DWORD size = 0;
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    std::wstring name(size, L'\0');
    if (size == 0 || !GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size))
        return {};
    // On success the size no longer counts the terminating zero.
    name.resize(size);
    return utf8Of(name);
}

} // namespace vantle
