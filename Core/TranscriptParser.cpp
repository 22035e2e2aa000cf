/*
 * Turns one transcript line into the entries the chat needs. parse drops lines that give nothing,
 * reads the others into a document and picks a reader by the line's "type"; message content given
 * as an array then goes through parseContent, which asks parseBlock about each block. The small
 * lookup helpers answer null for whatever is absent or of the wrong kind, so lookups chain without
 * checks in between. Their pointers and views reach into the document that parse holds, and the
 * entries take copies before it goes away.
 */
#include "Core/TranscriptParser.h"

#include "Core/TranscriptLineFilter.h"
#include "Platform/JSONText.h"
#include "Platform/Unicode.h"

#include <cmath>
#include <optional>

namespace vantle {
namespace {

// Lines are read as nlohmann documents and only the few members the chat needs are looked at;
// a tool's input alone becomes a JSONValue. Transcripts are mostly large bookkeeping lines
// that give nothing, so building a whole JSONValue of each would cost more than reading it.
using Document = nlohmann::json;
using Entries = std::vector<TranscriptEntry>;

// Decides what text becomes: assistant text, or user text, where a block may also be an
// interruption marker.
enum class Role { user, assistant };

// Accepts null and passes it on, so a nested call such as "message" then "content" gives null when
// either step fails. The result points into the given object and lives no longer than it.
const Document* member(const Document* object, std::string_view key) {
    if (object == nullptr || !object->is_object()) {
        return nullptr;
    }
    auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

const std::string* stringOf(const Document* value) {
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::string stringOr(const Document* value, std::string_view fallback = {}) {
    const std::string* text = stringOf(value);
    return text != nullptr ? *text : std::string(fallback);
}

// Only a JSON true counts; the string "true" and the number 1 do not.
bool isTrue(const Document* value) {
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Tabs and Unicode space separators only: a JSON line starts with a bracket, so the whole
// line is looked at only when it starts with something else.
bool isBlank(std::string_view line) {
    // A byte from 0x80 up may begin a multi-byte space, so such a line takes the full check. The
    // cast matters where char is signed: those bytes would be negative and pass as ASCII.
    if (!line.empty() && line.front() != ' ' && line.front() != '\t' &&
        static_cast<unsigned char>(line.front()) < 0x80) {
        return false;
    }
    return Unicode::trimWhitespace(line).empty();
}

// The text between the first "<name>" and the first "</name>" after it.
std::optional<std::string_view> tagged(std::string_view name, std::string_view text) {
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    std::size_t start = text.find(open);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    // The closing tag is sought only behind the opening one, so an earlier closing tag is ignored.
    // The result is a view into the text, not into the tag strings built here.
    start += open.size();
    std::size_t end = text.find(close, start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return text.substr(start, end - start);
}

// Sorts a message written as one string by the tag it begins with. When the tags of a form are
// incomplete, the text falls through the remaining tests and ends as ordinary user text, so
// nothing the user sent is lost.
TranscriptEntry userString(std::string_view text, std::string id) {
    if (text.starts_with("<command-")) {
        // The prefix test admits any tag that begins with "command-", so the name need not come
        // first. Missing arguments become an empty string.
        if (auto name = tagged("command-name", text)) {
            return {TranscriptEntry::Command{std::move(id), std::string(*name),
                                             std::string(tagged("command-args", text).value_or(""))}};
        }
    }
    if (text.starts_with("<local-command-")) {
        auto output = tagged("local-command-stdout", text);
        // Error output is looked at only when there is no output element at all; an empty one
        // still counts as found.
        if (!output) {
            output = tagged("local-command-stderr", text);
        }
        if (output) {
            return {TranscriptEntry::CommandOutput{std::move(id),
                                                   TranscriptParser::withoutControlSequences(*output)}};
        }
    }
    if (text.starts_with("<bash-input>")) {
        if (auto command = tagged("bash-input", text)) {
            return {TranscriptEntry::ShellCommand{std::move(id), std::string(*command)}};
        }
    }
    if (text.starts_with("<bash-stdout>")) {
        if (auto out = tagged("bash-stdout", text)) {
            std::string_view err = tagged("bash-stderr", text).value_or("");
            std::string joined(*out);
            // Both streams are shown, with a line feed only between two non-empty ones: "a" and
            // "b" give "a", line feed, "b", while an empty output and "b" give just "b".
            if (!err.empty()) {
                joined += joined.empty() ? "" : "\n";
                joined += err;
            }
            return {TranscriptEntry::CommandOutput{std::move(id),
                                                   TranscriptParser::withoutControlSequences(joined)}};
        }
    }
    return {TranscriptEntry::UserText{std::move(id), TranscriptParser::unwrapPasted(text)}};
}

bool isInterruptionMarker(std::string_view text) {
    return text == "[Request interrupted by user]" || text == "[Request interrupted by user for tool use]";
}

ToolResultContent resultContent(const Document* value) {
    if (const std::string* text = stringOf(value)) {
        return {ToolResultContent::Text{*text}};
    }
    // Missing content, or content of another JSON kind, counts as an empty text, so the call still
    // gets its result entry.
    if (value == nullptr || !value->is_array()) {
        return {ToolResultContent::Text{}};
    }
    ToolResultContent::Blocks blocks;
    // A flag rather than a test for empty text, because an empty first block still earns its
    // separator: "" and "b" join to a line feed and "b".
    bool firstText = true;
    for (const Document& element : *value) {
        const std::string* kind = stringOf(member(&element, "type"));
        if (kind == nullptr || *kind != "text") {
            blocks.otherKinds.push_back(kind != nullptr ? *kind : "unknown");
        } else if (const std::string* text = stringOf(member(&element, "text"))) {
            blocks.text += firstText ? "" : "\n";
            blocks.text += *text;
            firstText = false;
        }
    }
    return {std::move(blocks)};
}

// No value means a block the chat has no use for, which parseContent skips. Malformed means a
// block of a known type without the strings that tie it to its tool call, and that entry is kept.
std::optional<TranscriptEntry> parseBlock(const Document& block, std::string id, Role role) {
    const std::string* type = stringOf(member(&block, "type"));
    if (type == nullptr) {
        return std::nullopt;
    }
    if (*type == "text") {
        std::string text = stringOr(member(&block, "text"));
        if (role == Role::assistant) {
            return TranscriptEntry{TranscriptEntry::AssistantText{std::move(id), std::move(text)}};
        }
        if (isInterruptionMarker(text)) {
            return TranscriptEntry{TranscriptEntry::Interrupted{std::move(id)}};
        }
        return TranscriptEntry{TranscriptEntry::UserText{std::move(id), std::move(text)}};
    }
    if (*type == "thinking") {
        return TranscriptEntry{TranscriptEntry::Thinking{std::move(id)}};
    }
    if (*type == "tool_use") {
        const std::string* toolUseID = stringOf(member(&block, "id"));
        const std::string* name = stringOf(member(&block, "name"));
        if (toolUseID == nullptr || name == nullptr) {
            return TranscriptEntry{TranscriptEntry::Malformed{}};
        }
        const Document* input = member(&block, "input");
        return TranscriptEntry{TranscriptEntry::ToolUse{
            std::move(id), *toolUseID, *name, input != nullptr ? JSONValue::fromJSON(*input) : JSONValue()}};
    }
    if (*type == "tool_result") {
        const std::string* toolUseID = stringOf(member(&block, "tool_use_id"));
        if (toolUseID == nullptr) {
            return TranscriptEntry{TranscriptEntry::Malformed{}};
        }
        return TranscriptEntry{TranscriptEntry::ToolResult{std::move(id), *toolUseID,
                                                           resultContent(member(&block, "content")),
                                                           isTrue(member(&block, "is_error"))}};
    }
    return std::nullopt;
}

// A string gives one entry under the bare uuid; an array gives up to one entry per block, each
// under an id with the block's position.
Entries parseContent(const Document* content, const std::string& uuid, Role role) {
    if (const std::string* text = stringOf(content)) {
        if (role == Role::user) {
            return {{TranscriptEntry::UserText{uuid, *text}}};
        }
        return {{TranscriptEntry::AssistantText{uuid, *text}}};
    }
    if (content == nullptr || !content->is_array()) {
        return {{TranscriptEntry::Malformed{}}};
    }
    Entries entries;
    std::size_t position = 0;
    for (const Document& block : *content) {
        if (auto entry = parseBlock(block, uuid + "#" + std::to_string(position), role)) {
            entries.push_back(std::move(*entry));
        }
        // Skipped blocks count too, so an id names the block's index in the array: when the second
        // of three blocks gives nothing, the others are "u#0" and "u#2".
        ++position;
    }
    return entries;
}

// Anything but a string gives the empty text; an array its objects' string "text" members,
// whatever their type.
std::string plainText(const Document* value) {
    if (const std::string* text = stringOf(value)) {
        return *text;
    }
    std::string joined;
    if (value == nullptr || !value->is_array()) {
        return joined;
    }
    bool first = true;
    for (const Document& element : *value) {
        if (const std::string* text = stringOf(member(&element, "text"))) {
            joined += first ? "" : "\n";
            joined += *text;
            first = false;
        }
    }
    return joined;
}

// A number read toward zero; one beyond the 64-bit range gives no start at all.
std::optional<std::int64_t> lineNumber(const Document* value) {
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    double number = std::trunc(value->get<double>());
    // The bounds are -2^63 and 2^63, both exact as doubles. The upper one is excluded because it
    // does not fit in 64 signed bits, and converting a value out of range is undefined. Written as
    // a negation, the test also refuses NaN. Inside the range 12.9 gives 12.
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

// The structured patch that claude keeps beside the result of a file edit, for a line that
// holds exactly one tool result.
std::optional<TranscriptEntry> filePatch(const Document& line) {
    const Document* content = member(member(&line, "message"), "content");
    if (content == nullptr || !content->is_array()) {
        return std::nullopt;
    }
    const Document* result = nullptr;
    for (const Document& block : *content) {
        const std::string* type = stringOf(member(&block, "type"));
        if (type != nullptr && *type == "tool_result") {
            // The patch hangs on the line and not on a block, so with two results nothing tells
            // which of them it belongs to.
            if (result != nullptr) {
                return std::nullopt;
            }
            result = &block;
        }
    }
    // Without a tool result in the content, result is still null here; the lookups pass that on
    // and the check below ends the search.
    const std::string* toolUseID = stringOf(member(result, "tool_use_id"));
    const Document* patch = member(member(&line, "toolUseResult"), "structuredPatch");
    if (toolUseID == nullptr || patch == nullptr || !patch->is_array()) {
        return std::nullopt;
    }
    std::vector<DiffHunk> hunks;
    for (const Document& element : *patch) {
        const Document* lines = member(&element, "lines");
        if (lines == nullptr || !lines->is_array()) {
            continue;
        }
        // A missing or unusable start leaves the hunk without a number but keeps its lines.
        DiffHunk hunk{lineNumber(member(&element, "newStart")), {}};
        for (const Document& text : *lines) {
            if (const std::string* unified = stringOf(&text)) {
                if (auto diffLine = DiffLine::fromUnifiedLine(*unified)) {
                    hunk.lines.push_back(std::move(*diffLine));
                }
            }
        }
        hunks.push_back(std::move(hunk));
    }
    if (hunks.empty()) {
        return std::nullopt;
    }
    return TranscriptEntry{TranscriptEntry::FilePatch{*toolUseID, std::move(hunks)}};
}

Entries userLine(const Document& line, const std::string& uuid) {
    // The summary that opens a compacted conversation is written as a user line, but nobody
    // typed it; the compaction mark before it stands for it in the chat.
    if (isTrue(member(&line, "isMeta")) || isTrue(member(&line, "isCompactSummary"))) {
        return {};
    }
    // Lines claude wrote itself (task notifications and the like) carry an origin other than
    // the human at the keyboard.
    const std::string* origin = stringOf(member(member(&line, "origin"), "kind"));
    // A line without an origin counts as typed by the human.
    if (origin != nullptr && *origin != "human") {
        return {};
    }
    const Document* content = member(member(&line, "message"), "content");
    if (const std::string* text = stringOf(content)) {
        return {userString(*text, uuid)};
    }
    Entries entries = parseContent(content, uuid, Role::user);
    // The patch goes after the entries of the blocks, so it follows the tool result whose
    // toolUseID it shares.
    if (auto patch = filePatch(line)) {
        entries.push_back(std::move(*patch));
    }
    return entries;
}

Entries assistantLine(const Document& line, const std::string& uuid) {
    const Document* content = member(member(&line, "message"), "content");
    // Checked before the blocks are read, so the whole message becomes one error entry instead of
    // an entry per block.
    if (isTrue(member(&line, "isApiErrorMessage"))) {
        return {{TranscriptEntry::APIError{uuid, plainText(content)}}};
    }
    return parseContent(content, uuid, Role::assistant);
}

Entries systemLine(const Document& line, const std::string& uuid) {
    const std::string* subtype = stringOf(member(&line, "subtype"));
    if (subtype == nullptr) {
        return {};
    }
    if (*subtype == "compact_boundary") {
        return {{TranscriptEntry::CompactBoundary{uuid}}};
    }
    if (*subtype == "local_command") {
        std::string_view content;
        if (const std::string* text = stringOf(member(&line, "content"))) {
            content = *text;
        }
        // Content without the output tags is shown whole; missing content gives an entry with
        // empty output.
        std::string_view output = tagged("local-command-stdout", content).value_or(content);
        return {{TranscriptEntry::CommandOutput{uuid, TranscriptParser::withoutControlSequences(output)}}};
    }
    return {};
}

// A pasted-content tag starting at `at`: "<" or "</", `pasted_content id="`, anything but a
// quote, `">`. Returns where it ends.
std::optional<std::size_t> pastedTagEnd(std::string_view text, std::size_t at) {
    constexpr std::string_view name = "pasted_content id=\"";
    if (at >= text.size() || text[at] != '<') {
        return std::nullopt;
    }
    std::size_t position = at + 1;
    if (position < text.size() && text[position] == '/') {
        ++position;
    }
    // The position is at most the text's length, where substr gives an empty view instead of
    // throwing; a text that ends too early simply fails the comparison.
    if (text.substr(position, name.size()) != name) {
        return std::nullopt;
    }
    std::size_t quote = text.find('"', position + name.size());
    if (quote == std::string_view::npos || quote + 1 >= text.size() || text[quote + 1] != '>') {
        return std::nullopt;
    }
    // The index just behind the closing bracket, which may equal the text's length.
    return quote + 2;
}

} // namespace

std::vector<TranscriptEntry> TranscriptParser::parse(std::string_view line) {
    // The blank test has to come before parsing, since a blank line is not JSON and would be
    // reported as Malformed.
    if (isBlank(line) || TranscriptLineFilter::givesNothing(line)) {
        return {};
    }
    auto document = JSONText::parse(line);
    if (!document) {
        return {{TranscriptEntry::Malformed{}}};
    }
    // A line without a uuid is still read; its entries then carry an empty id, or just "#" and the
    // position.
    const std::string uuid = stringOr(member(&*document, "uuid"));
    const std::string* type = stringOf(member(&*document, "type"));
    if (type == nullptr) {
        return {};
    }
    if (*type == "user") {
        return userLine(*document, uuid);
    }
    if (*type == "assistant") {
        return assistantLine(*document, uuid);
    }
    if (*type == "system") {
        return systemLine(*document, uuid);
    }
    // Other types still get here when the filter left the decision to the parser, for example for
    // a line too long to skim.
    return {};
}

// Removes sequences made of ESC, "[", parameters, intermediates and one final byte, and copies all
// other text. ESC "[1;31m" "red" ESC "[0m" gives "red".
std::string TranscriptParser::withoutControlSequences(std::string_view text) {
    const auto within = [](char c, char low, char high) { return c >= low && c <= high; };
    std::string kept;
    kept.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t escape = text.find('\x1b', position);
        if (escape == std::string_view::npos) {
            kept.append(text.substr(position));
            break;
        }
        kept.append(text.substr(position, escape - position));
        std::size_t end = escape + 1;
        bool matched = false;
        if (end < text.size() && text[end] == '[') {
            ++end;
            while (end < text.size() &&
                   (within(text[end], '0', '9') || text[end] == ';' || text[end] == '?')) {
                ++end;
            }
            while (end < text.size() && within(text[end], ' ', '/')) {
                ++end;
            }
            // The parts must come in this order, and a sequence counts only when its final byte is
            // present; one cut off by the end of the text is not matched.
            matched = end < text.size() && within(text[end], '@', '~');
        }
        if (matched) {
            position = end + 1;
        } else {
            // Only the ESC is copied and the scan resumes right behind it, so the bytes looked at
            // in vain are kept by the next round, and a sequence starting among them is still
            // found.
            kept.push_back('\x1b');
            position = escape + 1;
        }
    }
    return kept;
}

std::string TranscriptParser::unwrapPasted(std::string_view text) {
    // Text without an opening tag is returned exactly as it is, outer line breaks included; only
    // text that goes through the loop is trimmed.
    if (text.find("<pasted_content") == std::string_view::npos) {
        return std::string(text);
    }
    std::string unwrapped;
    // Everything before this index is already in the result or dropped as a tag. A bracket or line
    // feed that starts no tag moves only the search position, so its text is copied later with the
    // rest.
    std::size_t copied = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t start = text.find_first_of("\n<", position);
        if (start == std::string_view::npos) {
            break;
        }
        std::optional<std::size_t> end;
        if (text[start] == '\n') {
            // A line feed directly before a tag belongs to the match and is dropped with it.
            end = pastedTagEnd(text, start + 1);
        } else {
            end = pastedTagEnd(text, start);
        }
        if (!end) {
            position = start + 1;
            continue;
        }
        // One line feed behind the tag goes too, and a single one replaces the whole match. So
        // "a", an opening tag, "b", a closing tag and "c", each on its own line, become the three
        // lines "a", "b" and "c".
        if (*end < text.size() && text[*end] == '\n') {
            ++*end;
        }
        unwrapped.append(text.substr(copied, start - copied));
        unwrapped.push_back('\n');
        copied = position = *end;
    }
    unwrapped.append(text.substr(copied));
    // A tag at the very start or end of the text leaves its replacement line feed there, which
    // this trim removes.
    return std::string(Unicode::trimLineBreaks(unwrapped));
}

} // namespace vantle
