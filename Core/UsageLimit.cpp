/*
 * Builds a limit from a JSON object: without a readable percentage there is no limit, while the
 * reset time may be absent.
 */
#include "Core/UsageLimit.h"

#include "Core/ReportNumber.h"

namespace vantle {

std::optional<UsageLimit> UsageLimit::parse(const JSONValue* value) {
    const JSONValue* used = value ? value->subscript("used_percentage") : nullptr;
    auto percent = ReportNumber::rounded(used);
    if (!percent)
        return std::nullopt;
    return UsageLimit{*percent, ReportNumber::time(value->subscript("resets_at"))};
}

} // namespace vantle
