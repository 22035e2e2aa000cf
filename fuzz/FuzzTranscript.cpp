// Transcripts hold whatever the session met: file contents, command output, pasted text, bytes
// that are not UTF-8. The bytes a feed reads must never crash the node, and the chat made of
// them must keep its rules. The input is transcript bytes, read in two polls.
#include "Core/ChatLog.h"
#include "Core/ChatSegment.h"
#include "Core/FileChanges.h"
#include "Core/LineChunker.h"
#include "Core/TextDiff.h"
#include "Core/ToolSummary.h"
#include "Core/TranscriptParser.h"
#include "Platform/JSONText.h"
#include "Platform/Unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace vantle;

namespace {

void require(bool holds) {
    if (!holds)
        std::abort();
}

bool isReadByTheChat(const nlohmann::json& line) {
    if (!line.is_object())
        return false;
    const auto type = line.find("type");
    return type != line.end() && type->is_string() &&
           (*type == "user" || *type == "assistant" || *type == "system");
}

// The parser's verdict on a line agrees with the JSON reader's: what does not read is one
// malformed entry, and a line of a type the chat does not read gives nothing, however the
// parser found that out.
std::vector<TranscriptEntry> parsed(std::string_view line) {
    std::vector<TranscriptEntry> entries = TranscriptParser::parse(line);
    if (Unicode::trimWhitespace(line).empty()) {
        require(entries.empty());
        return entries;
    }
    auto document = JSONText::parse(line);
    if (!document)
        require(entries.size() == 1 && std::holds_alternative<TranscriptEntry::Malformed>(entries[0].value));
    else if (!isReadByTheChat(*document))
        require(entries.empty());
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Cut into lines in two reads, as two polls would; the cut changes nothing.
    const std::size_t cut = size / 2;
    LineChunker::Result first = LineChunker::split(bytes.substr(0, cut), "");
    LineChunker::Result second = LineChunker::split(bytes.substr(cut), first.carry);
    LineChunker::Result whole = LineChunker::split(bytes, "");
    first.lines.insert(first.lines.end(), second.lines.begin(), second.lines.end());
    require(first.lines == whole.lines && second.carry == whole.carry);

    std::vector<TranscriptEntry> entries;
    for (const std::string& line : whole.lines)
        for (TranscriptEntry& entry : parsed(line))
            entries.push_back(std::move(entry));

    // Reading the same lines again adds no item, and once read twice they change nothing more
    // (the second reading may give a call the result that came before it); only the malformed
    // count grows.
    const ChatLog log = ChatLog::empty().appending(entries);
    const ChatLog again = log.appending(entries);
    const ChatLog thrice = again.appending(entries);
    require(again.items().size() == log.items().size() && thrice.items() == again.items());
    require(thrice.malformedLines() == 3 * log.malformedLines());

    for (const ChatSegment& segment : ChatSegment::build(log.items()))
        if (const auto* group = segment.as<ChatSegment::Tools>())
            (void)ChatSegment::summary(group->tools);
    for (const ChatItem& item : log.items()) {
        if (const auto* tool = item.as<ChatTool>()) {
            (void)ToolSummary::title(tool->name, tool->input, "/home/dev/project");
            (void)TextDiff::forTool(tool->name, tool->input, tool->patch);
        }
    }
    const FileChanges changes = FileChanges::empty().merging(log);
    require(changes.merging(log) == changes);
    return 0;
}
