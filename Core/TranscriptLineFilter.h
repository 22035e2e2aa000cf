#pragma once

#include <string_view>

namespace vantle {

// Most of a transcript's bytes are claude's own bookkeeping (attachments, request records, cost
// states) that the chat never reads. Building a document of each such line only to look at its
// "type" would cost several times more than validating it, so lines are first skimmed with a
// validating parser that builds nothing the chat keeps.
struct TranscriptLineFilter {
    // True only when the line is certainly well-formed JSON and not a user, assistant or system
    // line: the transcript parser would give nothing for it. False leaves the decision to the
    // parser, including for lines the skim refuses (it is stricter than the parser, never laxer)
    // and for lines too long to skim cheaply.
    static bool givesNothing(std::string_view line);
};

} // namespace vantle
