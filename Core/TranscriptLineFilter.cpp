#include "Core/TranscriptLineFilter.h"

#include "Platform/JSONText.h"
#include "Platform/ObjectPool.h"

#include <memory>
#include <simdjson.h>
#include <tuple>

namespace vantle {
namespace {

// The skimming parser keeps buffers of about fifteen times the longest line it has read; longer
// lines go to the transcript parser directly.
constexpr std::size_t longestSkimmedLine = 64 * 1024;

// Parsers kept for reuse, each grown to the longest line it has skimmed. Nesting is limited as the
// transcript parser limits it, so a line that one refuses for its depth the other refuses too. The pool
// is never destroyed: a thread may still skim a line while the process ends.
ObjectPool<simdjson::dom::parser>& skimmers() {
    static auto* const pool = new ObjectPool<simdjson::dom::parser>([] {
        auto made = std::make_unique<simdjson::dom::parser>(longestSkimmedLine);
        // Should this fail, every parse fails too, and every line goes to the transcript parser.
        std::ignore = made->allocate(4096, JSONText::maximumDepth);
        return made;
    });
    return *pool;
}

bool isReadByTheChat(std::string_view type) {
    return type == "user" || type == "assistant" || type == "system";
}

} // namespace

bool TranscriptLineFilter::givesNothing(std::string_view line) {
    if (line.size() > longestSkimmedLine) {
        return false;
    }
    // The document lives in the parser's buffers: the loan lasts as long as it is read.
    const auto skimmer = skimmers().borrow();
    simdjson::dom::element document;
    if (skimmer->parse(line.data(), line.size(), true).get(document) != simdjson::SUCCESS) {
        return false;
    }
    simdjson::dom::object object;
    if (document.get(object) != simdjson::SUCCESS) {
        return true;
    }
    // Of repeated keys the last one counts, as it does for the transcript parser.
    std::string_view type;
    bool typed = false;
    for (simdjson::dom::key_value_pair field : object) {
        if (field.key == "type") {
            typed = field.value.get(type) == simdjson::SUCCESS;
        }
    }
    return !typed || !isReadByTheChat(type);
}

} // namespace vantle
