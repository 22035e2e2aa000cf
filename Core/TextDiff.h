#pragma once

#include "Core/DiffHunk.h"
#include "Core/JSONValue.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace vantle {

// The line changes that a file-editing tool call makes, for devices to show as hunks.
struct TextDiff {
    // Unchanged lines kept around each change of a tool diff.
    static constexpr std::size_t toolContext = 3;

    // The recorded patch when there is one; otherwise the change worked out from the call's input:
    // an "Edit" diffs its old and new strings, a "Write" shows its whole content as added, and any
    // other tool shows nothing.
    static std::vector<DiffHunk> forTool(std::string_view name, const JSONValue& input,
                                         const std::vector<DiffHunk>& patch);

    // The hunks that turn one text into the other, each change with up to `context` unchanged lines
    // on either side. A line ends at LF; a CR before that LF is part of the line ending: it is not
    // shown, but a line whose ending alone changed is a changed line.
    static std::vector<DiffHunk> hunks(std::string_view oldText, std::string_view newText,
                                       std::size_t context);

    // One hunk adding every line of the text, or none for a text without lines.
    static std::vector<DiffHunk> addition(std::string_view text);
};

} // namespace vantle
