/*
 * Builds the text of a launchd agent for the node, together with the paths of its property list
 * and log under the user's home. A small writer collects the XML line by line and remembers
 * whether any text was impossible to carry, so the caller checks once at the end. Nothing here
 * touches the disk or launchd: the results are strings, or none for the list.
 */
#include "VantleNodeKit/CommandLine/LaunchAgent.h"

#include "Platform/Unicode.h"
#include "Platform/UserFolders.h"

#include <algorithm>
#include <array>

namespace vantle {

namespace {

// Passed on to the agent: what the node and `claude` need to find their programs and folders.
constexpr std::array<std::string_view, 6> passedVariables{
    "PATH", "LANG", "HOME", "SHELL", "CLAUDE_CONFIG_DIR", "VANTLE_NODE_DIR"};

// XML 1.0 has no way to carry control characters other than tab, line feed and CR, not even
// escaped; DEL is refused here as well. The parameter is an unsigned char because, where char is
// signed, UTF-8 bytes from 0x80 up would compare as below 0x20 and every non-ASCII path would be
// refused.
bool isWritable(std::string_view text) {
    const auto isControl = [](unsigned char c) {
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
    };
    return Unicode::isWellFormed(text) && std::ranges::none_of(text, isControl);
}

// Property list XML, which throws nothing: the first text it cannot carry spoils the whole list.
class PlistWriter {
public:
    void key(std::string_view name) { line("<key>" + escaped(name) + "</key>"); }
    void string(std::string_view value) { line("<string>" + escaped(value) + "</string>"); }
    void boolean(bool value) { line(value ? "<true/>" : "<false/>"); }
    // The tag is written before the depth grows, and `close` lowers it before writing, so both
    // tags share one indent. Each `close` needs an earlier `open`, or the unsigned depth would
    // wrap.
    void open(std::string_view element) {
        line("<" + std::string(element) + ">");
        ++depth;
    }
    void close(std::string_view element) {
        --depth;
        line("</" + std::string(element) + ">");
    }

    // None once any key or string was unwritable, so a damaged list is never handed out in part.
    std::optional<std::string> finished() {
        if (!writable)
            return std::nullopt;
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n" +
               text + "</plist>\n";
    }

private:
    void line(const std::string& element) {
        text.append(depth, '\t');
        text += element;
        text += '\n';
    }

    std::string escaped(std::string_view value) {
        // Once false it stays false; later good text does not reset it.
        writable = writable && isWritable(value);
        std::string escaped;
        // Each character is replaced once, in a single pass, so the "&" of an inserted entity is
        // not escaped again: "a<b&c" becomes "a&lt;b&amp;c".
        for (const char c : value) {
            switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            // A CR would reach the reader as a line feed.
            case '\r':
                escaped += "&#13;";
                break;
            default:
                escaped += c;
            }
        }
        return escaped;
    }

    std::string text;
    std::size_t depth = 0;
    bool writable = true;
};

} // namespace

// The file is named after the same `label` that the list carries under its Label key.
std::string LaunchAgent::plistURL(const Environment& environment) {
    return UserFolders::home(environment) + "/Library/LaunchAgents/" + label + ".plist";
}

std::string LaunchAgent::logURL(const Environment& environment) {
    return UserFolders::home(environment) + "/Library/Logs/vantle-node.log";
}

std::optional<std::string> LaunchAgent::plist(std::string_view executable,
                                              const std::vector<std::string>& arguments,
                                              const Environment& environment, std::string_view log) {
    // Keys in sorted order, as property-list writers put them.
    PlistWriter writer;
    writer.open("dict");
    writer.key("EnvironmentVariables");
    writer.open("dict");
    // Walks the environment, not the list of names, so an unset variable gets no entry. One passed
    // value that XML cannot carry makes the whole result none; other variables are left out before
    // they are checked.
    for (const auto& [name, value] : environment) {
        if (std::ranges::find(passedVariables, name) == passedVariables.end())
            continue;
        writer.key(name);
        writer.string(value);
    }
    writer.close("dict");
    // launchd starts the program again whenever it exits, so ending the process alone does not
    // keep the node off.
    writer.key("KeepAlive");
    writer.boolean(true);
    writer.key("Label");
    writer.string(label);
    writer.key("ProcessType");
    writer.string("Interactive");
    writer.key("ProgramArguments");
    writer.open("array");
    // The executable goes first: with no Program key, launchd runs the first element.
    writer.string(executable);
    for (const std::string& argument : arguments)
        writer.string(argument);
    writer.close("array");
    writer.key("RunAtLoad");
    writer.boolean(true);
    // Both streams go to the same file, so errors and ordinary output end up in one log.
    writer.key("StandardErrorPath");
    writer.string(log);
    writer.key("StandardOutPath");
    writer.string(log);
    writer.close("dict");
    return writer.finished();
}

} // namespace vantle
