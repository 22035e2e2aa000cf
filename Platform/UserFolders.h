#pragma once

#include <map>
#include <string>

namespace vantle {

// The per-user folders, looked up in a given environment: on Linux by the XDG base directory rules,
// on Windows from the profile's variables (their names compared ignoring case, as Windows does). A
// variable that is empty, or not an absolute path, counts as unset.
struct UserFolders {
    using Environment = std::map<std::string, std::string>;

    // HOME (Windows: USERPROFILE), else the home folder of the user's account, else the root.
    static std::string home(const Environment& environment);
    // XDG_DATA_HOME, else ~/.local/share (Windows: APPDATA, else the home folder): files that outlive
    // a run (the node's data).
    static std::string dataHome(const Environment& environment);
    // XDG_CONFIG_HOME, else ~/.config (Windows: as dataHome): the user's settings, among them the
    // desktop's autostart entries.
    static std::string configHome(const Environment& environment);
    // XDG_STATE_HOME, else ~/.local/state (Windows: LOCALAPPDATA, else AppData\Local in the home
    // folder): files worth keeping that are not data (logs, the pid file).
    static std::string stateHome(const Environment& environment);
    // XDG_RUNTIME_DIR, which only the user can enter, else TMPDIR, else /tmp (Windows: TEMP, else
    // TMP, else Temp in the state folder): files of one run.
    static std::string temporary(const Environment& environment);
};

} // namespace vantle
