#pragma once

#include "Platform/LogFile.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace vantle {

// The node's log, for people: one line per event, "<UTC time> <LEVEL> <message>", to the log file
// once one is in use, else to standard error. Any thread may log; logging never fails its caller, and
// a line that cannot be written is lost.
//
// Messages carry text from outside (device names, paths, helper output), so every message is written
// with its control characters escaped: nobody can end a line early and forge the next one, nor send a
// terminal that shows the log escape sequences.
struct NodeLog {
    // The log's two levels: news, and what went wrong.
    enum class Level { info, error };

    static void info(std::string_view message);
    static void error(std::string_view message);

    // Later lines go to `file` (standard error again for none), replacing any file used before.
    static void use(std::shared_ptr<LogFile> file);

    // "2026-01-31T09:05:07Z INFO message\n". In the message, line feed, carriage return and tab become
    // \n, \r and \t, other C0 controls and DEL \xNN, C1 controls and the line and paragraph separators
    // \u{NN}; ill-formed UTF-8 becomes U+FFFD. Everything else, Korean included, stays as it is.
    static std::string line(std::chrono::system_clock::time_point time, Level level,
                            std::string_view message);
};

} // namespace vantle
