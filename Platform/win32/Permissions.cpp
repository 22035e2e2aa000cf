#include "Platform/Permissions.h"

#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/WidePath.h"

namespace vantle {

// Windows keeps no permission bits: who may open a file is its access list, which a new file takes
// from its folder. The node's files lie under the user's profile (APPDATA, LOCALAPPDATA), whose list
// lets in the user, the system and administrators alone, so a file created there is already its
// owner's; nothing is set on it afterwards.
std::expected<FileDescriptor, SystemError> Permissions::openOwnerOnly(const std::filesystem::path& file,
                                                                      Use use) {
    // Without inheritable security attributes no child inherits the handle. Others may still open it
    // to read, write, rename or delete, as on Linux: a log is rolled over while another appends.
    const DWORD access = use == Use::append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_READ | GENERIC_WRITE;
    FileDescriptor descriptor(handleOf(CreateFileW(widePathOf(file).c_str(), access,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!descriptor)
        return std::unexpected(SystemError::last("CreateFileW(" + utf8PathOf(file) + ")"));
    return descriptor;
}

// There are no group and other bits to take away; an access list that lets others in was set by
// someone on purpose and is left as it is.
std::vector<Permissions::Narrowed> Permissions::closeToOthers(const std::filesystem::path&) {
    return {};
}

} // namespace vantle
