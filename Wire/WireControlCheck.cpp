/*
 * Each transition builds a new check from the current one and leaves the current one unchanged; an
 * empty optional means there is nothing to replace it with.
 */
#include "Wire/WireControlCheck.h"

namespace vantle {

WireControlCheck WireControlCheck::refused(std::string reason) const {
    return {false, false, report, std::move(reason)};
}

WireControlCheck WireControlCheck::started() const {
    return {true, false, report, std::nullopt};
}

std::optional<WireControlCheck> WireControlCheck::reported(std::optional<WireControlReport> newReport,
                                                           bool keepAsked, bool helperRunning) const {
    if (!newReport && !helperRunning)
        return std::nullopt;
    if (!newReport)
        return WireControlCheck{false, false, report, std::string(unreadableReport)};
    // Worked out before newReport is moved from below. A needsConfirmation report read after the
    // helper has ended gives keeping false.
    bool keeps = keepAsked && helperRunning && newReport->verdict == WireControlReport::needsConfirmation;
    return WireControlCheck{false, keeps, std::move(newReport), std::nullopt};
}

std::optional<WireControlCheck> WireControlCheck::ended(int code) const {
    // reported() returns a check with running cleared, so running here means no report line was
    // taken in.
    if (running)
        return WireControlCheck{false, false, report,
                                "vantle-net이 결과 없이 끝났어요 (코드 " + std::to_string(code) + ")"};
    if (keeping)
        return WireControlCheck{false, false, report, std::nullopt};
    return std::nullopt;
}

} // namespace vantle
