#include "Platform/NodeLog.h"

#include "Platform/Hex.h"
#include "Platform/StandardStream.h"
#include "Platform/Unicode.h"

#include <cstdio>
#include <mutex>
#include <optional>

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

// A control character of more than one byte in well-formed UTF-8, with its length: the C1 controls
// (C2 80 to C2 9F, NEL among them) and the line and paragraph separators (E2 80 A8, E2 80 A9), which
// some viewers take for line breaks.
struct WideControl {
    char32_t codePoint;
    std::size_t length;
};

std::optional<WideControl> wideControlAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t offset) {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0u;
    };
    if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
        return WideControl{byte(1), 2};
    if (byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9))
        return WideControl{byte(2) == 0xA8 ? U'\u2028' : U'\u2029', 3};
    return std::nullopt;
}

// Appends well-formed UTF-8 with every control character escaped.
void appendEscaped(std::string& text, std::string_view message) {
    for (std::size_t at = 0; at < message.size(); ++at) {
        const auto byte = static_cast<unsigned char>(message[at]);
        if (byte == '\n') {
            text += "\\n";
        } else if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\t') {
            text += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            text += "\\x";
            Hex::append(text, byte, 2, Hex::Letters::upper);
        } else if (const auto control = wideControlAt(message, at)) {
            text += "\\u{";
            Hex::append(text, control->codePoint, control->codePoint > 0xFF ? 4 : 2, Hex::Letters::upper);
            text += '}';
            at += control->length - 1;
        } else {
            text += static_cast<char>(byte);
        }
    }
}

void writeLine(NodeLog::Level level, std::string_view message) {
    const auto text = NodeLog::line(std::chrono::system_clock::now(), level, message);
    std::shared_ptr<LogFile> file;
    {
        std::lock_guard guard(sink().lock);
        file = sink().file;
    }
    if (file)
        file->write(text);
    else
        StandardStream::error().write(text);
}

} // namespace

void NodeLog::info(std::string_view message) {
    writeLine(Level::info, message);
}

void NodeLog::error(std::string_view message) {
    writeLine(Level::error, message);
}

void NodeLog::use(std::shared_ptr<LogFile> file) {
    std::lock_guard guard(sink().lock);
    sink().file = std::move(file);
}

std::string NodeLog::line(std::chrono::system_clock::time_point time, Level level, std::string_view message) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(floor<seconds>(time - day));
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string text(stamp);
    text.append(level == Level::info ? " INFO " : " ERROR ");
    text.reserve(text.size() + message.size() + 1);
    if (Unicode::isWellFormed(message))
        appendEscaped(text, message);
    else
        appendEscaped(text, Unicode::repaired(message));
    text.append("\n");
    return text;
}

} // namespace vantle
