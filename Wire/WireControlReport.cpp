/*
 * Decodes one line into a report and drops the reason when decoding fails.
 */
#include "Wire/WireControlReport.h"

namespace vantle {

std::optional<WireControlReport> WireControlReport::fromLine(std::string_view line) {
    auto report = WireCoding::read<WireControlReport>(line);
    return report ? std::optional(std::move(*report)) : std::nullopt;
}

} // namespace vantle
