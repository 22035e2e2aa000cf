#pragma once

#include <map>
#include <string>

namespace vantle {

// The per-user folders of the XDG base directory rules, looked up in a given environment. A variable
// that is empty, or not an absolute path, counts as unset (as the rules say).
struct UserFolders {
    using Environment = std::map<std::string, std::string>;

    // HOME, else the home folder of the user's account, else "/".
    static std::string home(const Environment& environment);
    // XDG_DATA_HOME, else ~/.local/share: files that outlive a run (the node's data).
    static std::string dataHome(const Environment& environment);
    // XDG_CONFIG_HOME, else ~/.config: the user's settings, among them the desktop's autostart entries.
    static std::string configHome(const Environment& environment);
    // XDG_STATE_HOME, else ~/.local/state: files worth keeping that are not data (logs, the pid file).
    static std::string stateHome(const Environment& environment);
    // XDG_RUNTIME_DIR, which only the user can enter, else TMPDIR, else /tmp: files of one run.
    static std::string temporary(const Environment& environment);
};

} // namespace vantle
