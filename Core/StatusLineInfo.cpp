/*
 * Turns a status-line report into optional fields and joins some of them into one display line.
 * Parsing walks a path of member names for each field, and a missing step becomes a null pointer
 * that the readers turn into an absent field. One bad member therefore leaves the others intact.
 */
#include "Core/StatusLineInfo.h"

#include "Core/ReportNumber.h"

#include <charconv>
#include <initializer_list>
#include <string_view>

namespace vantle {

namespace {

// The value at a path of member names, or nullptr where any step is missing.
const JSONValue* at(const JSONValue& report, std::initializer_list<std::string_view> path) {
    const JSONValue* value = &report;
    for (std::string_view key : path) {
        value = value->subscript(key);
        if (!value)
            return nullptr;
    }
    return value;
}

// Merges a missing member and one that is not a string into the same absent result.
std::optional<std::string> text(const JSONValue* value) {
    const std::string* string = value ? value->stringValue() : nullptr;
    return string ? std::optional<std::string>(*string) : std::nullopt;
}

std::string dollars(double cost) {
    char buffer[64];
    // Two decimals in fixed notation, whatever the locale: 1.5 gives "$1.50".
    auto end = std::to_chars(buffer, buffer + sizeof buffer, cost, std::chars_format::fixed, 2).ptr;
    return "$" + std::string(buffer, end);
}

} // namespace

StatusLineInfo StatusLineInfo::parse(const JSONValue& report) {
    StatusLineInfo info;
    info.modelID = text(at(report, {"model", "id"}));
    info.model = text(at(report, {"model", "display_name"}));
    // Needs modelID, so it must come after that field is read.
    if (!info.model)
        info.model = info.modelID;
    info.effort = text(at(report, {"effort", "level"}));
    info.sessionName = text(at(report, {"session_name"}));
    info.contextPercent = ReportNumber::rounded(at(report, {"context_window", "used_percentage"}));
    // A reported cost of 0 is kept and later shown as "$0.00"; only a missing or non-numeric cost
    // stays absent.
    if (const JSONValue* cost = at(report, {"cost", "total_cost_usd"}); cost && cost->numberValue())
        info.costUSD = *cost->numberValue();
    info.transcriptPath = text(at(report, {"transcript_path"}));
    info.contextTokens = ReportNumber::truncated(at(report, {"context_window", "total_input_tokens"}));
    info.contextWindowSize = ReportNumber::truncated(at(report, {"context_window", "context_window_size"}));
    info.fiveHour = UsageLimit::parse(at(report, {"rate_limits", "five_hour"}));
    info.sevenDay = UsageLimit::parse(at(report, {"rate_limits", "seven_day"}));
    info.spendLimit = UsageLimit::parse(at(report, {"rate_limits", "spend_limit"}));
    return info;
}

std::string StatusLineInfo::summary() const {
    std::string line;
    // The separator goes before a part only when the line already has text, so absent parts leave
    // no stray dots: 42 percent and 1.5 dollars without a model give "컨텍스트 42% · $1.50".
    auto add = [&](const std::string& part) { line += (line.empty() ? "" : " · ") + part; };
    if (model)
        add(*model);
    if (contextPercent)
        add("컨텍스트 " + std::to_string(*contextPercent) + "%");
    if (costUSD)
        add(dollars(*costUSD));
    return line;
}

} // namespace vantle
