#include "Core/TextDiff.h"

#include "Core/LineEditScript.h"
#include "Platform/TextLines.h"

#include <algorithm>
#include <span>
#include <unordered_map>

namespace vantle {

namespace {

// A line as shown, and as compared: with the CR of a CR LF ending, so that a change of line ending
// still counts as a change.
struct Line {
    std::string_view shown;
    std::string_view compared;
};

// An empty text has no lines, and a final LF ends the last line rather than starting an empty one.
std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> lines;
    const auto pieces = TextLines::split(text);
    const std::size_t count = text.empty() || text.ends_with('\n') ? pieces.size() - 1 : pieces.size();
    lines.reserve(count);
    const char* const textEnd = text.data() + text.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view shown = pieces[i];
        const char* end = shown.data() + shown.size();
        const bool droppedCR = end != textEnd && *end == '\r';
        lines.push_back({shown, std::string_view(shown.data(), shown.size() + droppedCR)});
    }
    return lines;
}

// Equal lines get equal ids, so that the search compares numbers. Lines are equal byte for byte;
// text that differs only in Unicode normalisation counts as changed.
class LineIds {
public:
    std::vector<std::uint32_t> of(const std::vector<Line>& lines) {
        std::vector<std::uint32_t> result;
        result.reserve(lines.size());
        for (const Line& line : lines)
            result.push_back(
                ids.try_emplace(line.compared, static_cast<std::uint32_t>(ids.size())).first->second);
        return result;
    }

private:
    std::unordered_map<std::string_view, std::uint32_t> ids;
};

// One line of the edit script, still pointing into the texts.
struct ScriptLine {
    DiffLine::Kind kind;
    std::string_view text;
};

// Both texts walked from the start: the removed old lines of a change come before its added lines,
// and an unchanged line comes out once, as context.
std::vector<ScriptLine> walk(const std::vector<Line>& oldLines, const std::vector<Line>& newLines,
                             const LineEditScript& script) {
    std::vector<ScriptLine> lines;
    lines.reserve(oldLines.size() + newLines.size());
    std::size_t j = 0, i = 0;
    while (j < oldLines.size() || i < newLines.size()) {
        while (j < oldLines.size() && script.removed[j])
            lines.push_back({DiffLine::Kind::removed, oldLines[j++].shown});
        if (i < newLines.size() && script.inserted[i]) {
            lines.push_back({DiffLine::Kind::added, newLines[i++].shown});
        } else if (j < oldLines.size()) {
            lines.push_back({DiffLine::Kind::context, oldLines[j++].shown});
            ++i;
        }
    }
    return lines;
}

DiffHunk hunkOf(std::span<const ScriptLine> lines) {
    DiffHunk hunk;
    hunk.lines.reserve(lines.size());
    for (const ScriptLine& line : lines)
        hunk.lines.push_back({line.kind, std::string(line.text)});
    return hunk;
}

// Changes whose unchanged gap is at most twice the context share a hunk.
std::vector<DiffHunk> grouped(std::span<const ScriptLine> script, std::size_t context) {
    const auto changedFrom = [&](std::size_t from) {
        while (from < script.size() && script[from].kind == DiffLine::Kind::context)
            ++from;
        return from;
    };
    std::vector<DiffHunk> hunks;
    for (std::size_t first = changedFrom(0); first < script.size();) {
        std::size_t last = first;
        std::size_t next = changedFrom(first + 1);
        for (; next < script.size() && next - last <= 2 * context; next = changedFrom(next + 1))
            last = next;
        const std::size_t begin = first > context ? first - context : 0;
        const std::size_t end = std::min(script.size(), last + context + 1);
        hunks.push_back(hunkOf(script.subspan(begin, end - begin)));
        first = next;
    }
    return hunks;
}

std::string_view memberView(const JSONValue& input, std::string_view key) {
    const JSONValue* member = input.subscript(key);
    const std::string* text = member ? member->stringValue() : nullptr;
    return text ? std::string_view(*text) : std::string_view();
}

} // namespace

std::vector<DiffHunk> TextDiff::forTool(std::string_view name, const JSONValue& input,
                                        const std::vector<DiffHunk>& patch) {
    if (!patch.empty())
        return patch;
    if (name == "Edit")
        return hunks(memberView(input, "old_string"), memberView(input, "new_string"), toolContext);
    if (name == "Write")
        return addition(memberView(input, "content"));
    return {};
}

std::vector<DiffHunk> TextDiff::hunks(std::string_view oldText, std::string_view newText,
                                      std::size_t context) {
    const auto oldLines = linesOf(oldText), newLines = linesOf(newText);
    LineIds ids;
    const auto oldIds = ids.of(oldLines);
    const auto newIds = ids.of(newLines);
    return grouped(walk(oldLines, newLines, LineEditScript::between(oldIds, newIds)), context);
}

std::vector<DiffHunk> TextDiff::addition(std::string_view text) {
    const auto lines = linesOf(text);
    if (lines.empty())
        return {};
    DiffHunk hunk{1, {}};
    hunk.lines.reserve(lines.size());
    for (const Line& line : lines)
        hunk.lines.push_back({DiffLine::Kind::added, std::string(line.shown)});
    return {hunk};
}

} // namespace vantle
