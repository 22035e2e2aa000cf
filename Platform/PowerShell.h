#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vantle {

// Windows PowerShell, which every Windows keeps in its system folder, and a script in the form its
// -EncodedCommand takes. Pure text work, kept here for the Windows build.
struct PowerShell {
    // The system folder that SystemRoot names (the name compared ignoring case, as Windows does; the
    // first match), else C:\Windows, followed by PowerShell's place in it. The search path is not
    // consulted. An empty SystemRoot counts as unset: it would name a folder of the working drive.
    static std::string executable(const std::map<std::string, std::string>& environment);

    // The script as UTF-16 little-endian without a byte-order mark, in Base64 with padding.
    static std::string encodedCommand(std::string_view script);
};

} // namespace vantle
