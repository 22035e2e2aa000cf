#include "VantleNodeKit/Node/NodeLog.h"

#include <ctime>
#include <mutex>
#include <unistd.h>

namespace vantle {

namespace {

// Where lines go. Its lock is held only to read or replace the file, never while writing, so it is
// never held together with the file's own lock.
struct LogSink {
    std::mutex lock;
    std::shared_ptr<LogFile> file;
};

LogSink& sink() {
    static LogSink shared;
    return shared;
}

void writeLine(std::string_view level, std::string_view message) {
    const auto text = NodeLog::line(std::chrono::system_clock::now(), level, message);
    std::shared_ptr<LogFile> file;
    {
        std::lock_guard guard(sink().lock);
        file = sink().file;
    }
    if (file)
        file->write(text);
    else
        FileDescriptor::writeAll(STDERR_FILENO, text);
}

} // namespace

void NodeLog::info(std::string_view message) {
    writeLine("INFO", message);
}

void NodeLog::error(std::string_view message) {
    writeLine("ERROR", message);
}

void NodeLog::use(std::shared_ptr<LogFile> file) {
    std::lock_guard guard(sink().lock);
    sink().file = std::move(file);
}

std::string NodeLog::line(std::chrono::system_clock::time_point time, std::string_view level,
                          std::string_view message) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string text(stamp);
    text.reserve(text.size() + level.size() + message.size() + 3);
    text.append(" ").append(level).append(" ").append(message).append("\n");
    return text;
}

} // namespace vantle
