/*
 * Builds temporary file names from a target, a writer's process ID and a counter, and recovers the
 * writer from such a name.
 */
#include "Platform/TemporaryFileName.h"

#include <charconv>

namespace vantle {

std::string TemporaryFileName::of(std::string_view target, ProcessID writer, unsigned counter) {
    return "." + std::string(target.substr(0, keptOfTarget)) + "." + writer.text() + "-" + std::to_string(counter) + ".tmp";
}

std::optional<ProcessID> TemporaryFileName::writerOf(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(".tmp"))
        return std::nullopt;
    // For the bare name .tmp the length wraps around and substr clamps it, leaving tmp, which has
    // no dash.
    const std::string_view middle = name.substr(1, name.size() - 5);
    const auto dash = middle.rfind('-');
    // Searched from the right, since the target may hold dots and dashes too: a-b.txt.12-3 splits
    // into a-b.txt, 12 and 3.
    const auto dot = dash == std::string_view::npos ? dash : middle.rfind('.', dash);
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view writerText = middle.substr(dot + 1, dash - dot - 1);
    const std::string_view counterText = middle.substr(dash + 1);
    std::int32_t writer = 0;
    unsigned counter = 0;
    // from_chars reads 3x as 3 without error, so trailing characters are left for the rebuild
    // below to reject.
    const auto parsedWriter = std::from_chars(writerText.data(), writerText.data() + writerText.size(), writer);
    const auto parsedCounter =
        std::from_chars(counterText.data(), counterText.data() + counterText.size(), counter);
    if (parsedWriter.ec != std::errc() || parsedCounter.ec != std::errc() || writer <= 0)
        return std::nullopt;
    // Rebuilt from its parts, the name must come out the same: no sign, no leading zero, no longer target.
    if (of(middle.substr(0, dot), ProcessID(writer), counter) != name)
        return std::nullopt;
    return ProcessID(writer);
}

} // namespace vantle
