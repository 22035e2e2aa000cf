/*
 * Turns usage text into entries in two stages: prefix matching cuts each trimmed line into pieces,
 * then the digits, scope and reset text are converted. A line that does not match, or whose number
 * does not fit, is skipped, while an unreadable reset text only leaves its entry without a time.
 * ICU reads reset texts by fixed patterns into wall-clock fields, which are then placed on the
 * calendar relative to `now`.
 */
#include "Core/UsageReport.h"

#include "Platform/Unicode.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace vantle {

namespace {

using Time = UsageReport::Time;

// The pieces of one usage line: "Current <scope>[ (<detail>)]: <digits>% used[ · resets <reset>][ (<zone>)]".
struct UsageLine {
    // The pieces are views and own nothing, so the matched text must outlive them.
    std::string_view scope;
    std::optional<std::string_view> detail;
    std::string_view digits;
    std::optional<std::string_view> reset;
    std::optional<std::string_view> zone;
};

// Leaves `text` untouched when the prefix is absent, so that the caller can try another one.
bool consume(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Plain range checks depend on no locale and accept any char value, including the negative ones
// that UTF-8 bytes may have.
bool isASCIILetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isASCIIDigit(char c) {
    return c >= '0' && c <= '9';
}

// A zone name as claude may print it. Besides "Area/City" this takes single names ("UTC") and names
// with digits, "+" or "-" ("Etc/GMT+9", "America/Port-au-Prince"), which would otherwise be read as
// part of the reset text and make it unreadable; whether the zone is known decides later.
bool looksLikeZone(std::string_view name) {
    if (name.empty() || !(isASCIILetter(name.front()) || name.front() == '_'))
        return false;
    return std::ranges::all_of(name, [](char c) {
        return isASCIILetter(c) || isASCIIDigit(c) || c == '_' || c == '+' || c == '-' || c == '/';
    });
}

struct ZoneSplit {
    std::string_view before;
    std::string_view zone;
};

// `text` as what comes before a closing " (<zone>)" and the zone; none when it has no such end.
std::optional<ZoneSplit> splitZone(std::string_view text) {
    const auto open = text.rfind(" (");
    if (!text.ends_with(')') || open == std::string_view::npos)
        return std::nullopt;
    // In "3pm (UTC)" `open` is 3 and the size 9, so the name has 9 - 3 - 3 = 3 characters. The
    // test above ensures that at least " (" and ")" are there, so the count cannot wrap below
    // zero.
    const std::string_view name = text.substr(open + 2, text.size() - open - 3);
    if (!looksLikeZone(name))
        return std::nullopt;
    return ZoneSplit{text.substr(0, open), name};
}

std::optional<UsageLine> match(std::string_view text) {
    UsageLine line;
    if (!consume(text, "Current "))
        return std::nullopt;
    // Neither word begins the other, so their order does not matter. "weekly" passes here as
    // "week" but then fails at the colon.
    for (std::string_view scope : {"session", "week"}) {
        if (consume(text, scope)) {
            line.scope = scope;
            break;
        }
    }
    if (line.scope.empty())
        return std::nullopt;
    if (consume(text, " (")) {
        const auto close = text.find(')');
        // An empty "()" and an unclosed parenthesis both reject the line.
        if (close == 0 || close == std::string_view::npos)
            return std::nullopt;
        line.detail = text.substr(0, close);
        text.remove_prefix(close + 1);
    }
    if (!consume(text, ": "))
        return std::nullopt;
    // Only whole numbers match: "12.5% used" stops at the point and then fails on "% used".
    const auto digitsEnd = std::ranges::find_if_not(text, isASCIIDigit) - text.begin();
    line.digits = text.substr(0, static_cast<std::size_t>(digitsEnd));
    text.remove_prefix(line.digits.size());
    if (line.digits.empty() || !consume(text, "% used"))
        return std::nullopt;
    if (consume(text, " · resets ")) {
        if (text.empty())
            return std::nullopt;
        // The reset text keeps at least one character before a zone.
        const auto split = splitZone(text);
        // A closing part that is no zone name stays in the reset text: "3pm (in 2h)" is kept
        // whole, and later fits no pattern.
        line.reset = split && !split->before.empty() ? split->before : text;
        if (split && !split->before.empty())
            line.zone = split->zone;
        return line;
    }
    if (text.empty())
        return line;
    // Without a reset only a bare zone may follow: " (UTC)" is accepted, " today (UTC)" is not.
    const auto split = splitZone(text);
    if (!split || !split->before.empty())
        return std::nullopt;
    line.zone = split->zone;
    return line;
}

std::unique_ptr<icu::TimeZone> knownZone(std::string_view name) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()))));
    // ICU answers an unrecognised name with its unknown zone instead of null, hence the
    // comparison.
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return nullptr;
    return zone;
}

// ICU keeps ownership of its GMT zone, so the caller gets a clone.
std::unique_ptr<icu::TimeZone> zoneOrGMT(std::string_view name) {
    auto zone = knownZone(name);
    return zone ? std::move(zone) : std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone());
}

// UDate is a double counting milliseconds since 1970; finer parts of `time` are cut off.
UDate toUDate(Time time) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

Time fromUDate(UDate date) {
    return Time(std::chrono::duration_cast<Time::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(date))));
}

// The wall-clock fields a reset text names.
struct WallTime {
    std::optional<int> month; // 0-based, with the day; none for a time of day only
    // Counted from 1, and meaningful only when `month` is set.
    int day = 0;
    int hour = 0;
    int minute = 0;
};

std::optional<WallTime> readWallTime(const icu::UnicodeString& text, const icu::TimeZone& zone,
                                     const char* pattern, bool withDate) {
    // A fixed locale keeps English month names and AM/PM whatever the user's language.
    const icu::Locale posix("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(pattern, -1, US_INV), posix, status);
    icu::GregorianCalendar calendar(zone, posix, status);
    if (U_FAILURE(status))
        return std::nullopt;
    format.setLenient(false);
    calendar.clear();
    // A leap year, so that "Feb 29" reads; the year itself is replaced later.
    calendar.set(UCAL_YEAR, 2000);
    icu::ParsePosition position(0);
    format.parse(text, calendar, position);
    // The pattern must use up the whole text; otherwise "3PM TOMORROW" would pass as "3PM".
    if (position.getErrorIndex() != -1 || position.getIndex() != text.length())
        return std::nullopt;
    WallTime wall;
    // Without a date in the pattern the calendar would still report its default month and day, so
    // they are not taken over.
    if (withDate) {
        wall.month = calendar.get(UCAL_MONTH, status);
        wall.day = calendar.get(UCAL_DATE, status);
    }
    wall.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    wall.minute = calendar.get(UCAL_MINUTE, status);
    return U_SUCCESS(status) ? std::optional(wall) : std::nullopt;
}

std::optional<WallTime> readReset(const icu::UnicodeString& text, const icu::TimeZone& zone) {
    // "MAR 5 AT 3PM" fails the first pattern for want of a colon and fits the second; "3PM" falls
    // through to the last one. The quoted AT is a literal, so the text must arrive in upper case.
    for (const char* pattern : {"MMM d 'AT' h:mma", "MMM d 'AT' ha"}) {
        if (auto wall = readWallTime(text, zone, pattern, true))
            return wall;
    }
    for (const char* pattern : {"h:mma", "ha"}) {
        if (auto wall = readWallTime(text, zone, pattern, false))
            return wall;
    }
    return std::nullopt;
}

// Needs `wall.month` to be set.
std::optional<Time> onDayOfThisYear(const WallTime& wall, Time now, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone, status);
    calendar.setTime(toUDate(now), status);
    const int year = calendar.get(UCAL_YEAR, status);
    calendar.clear();
    // The calendar is lenient by default: Feb 29 in a year without one becomes Mar 1.
    calendar.set(year, *wall.month, wall.day, wall.hour, wall.minute, 0);
    UDate reset = calendar.getTime(status);
    // "Jan 2" read on Dec 30 first lands almost a year back and so moves to the next January. A
    // time at most 24 hours back stays in the past.
    if (U_SUCCESS(status) && reset < toUDate(now - std::chrono::hours(24))) {
        calendar.add(UCAL_YEAR, 1, status);
        reset = calendar.getTime(status);
    }
    return U_SUCCESS(status) ? std::optional(fromUDate(reset)) : std::nullopt;
}

// The first time after `now` showing the wall time; a wall time skipped by a clock change becomes
// the first time after the change, and of a repeated one the first is taken.
std::optional<Time> nextTimeOfDay(const WallTime& wall, Time now, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone, status);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    // At 14:00 "3PM" is found today; at exactly 15:00 today's candidate equals `now`, is not
    // later, and tomorrow's is taken.
    for (int daysAhead = 0; daysAhead <= 2 && U_SUCCESS(status); ++daysAhead) {
        // Each round starts again from `now`, because the previous one overwrote the calendar's
        // time fields.
        calendar.setTime(toUDate(now), status);
        calendar.add(UCAL_DATE, daysAhead, status);
        calendar.set(UCAL_HOUR_OF_DAY, wall.hour);
        calendar.set(UCAL_MINUTE, wall.minute);
        calendar.set(UCAL_SECOND, 0);
        calendar.set(UCAL_MILLISECOND, 0);
        const UDate candidate = calendar.getTime(status);
        if (U_SUCCESS(status) && candidate > toUDate(now))
            return fromUDate(candidate);
    }
    return std::nullopt;
}

// A number too large for 64 bits gives nothing, which makes the caller skip the line. Values above
// 100 are kept as they are.
std::optional<std::int64_t> percent(std::string_view digits) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

UsageReport::Scope scopeOf(const UsageLine& line) {
    UsageReport::Scope scope;
    if (line.scope == "session")
        return scope;
    // A week with no detail or with "all models" has no model; other details become the model's
    // name. The detail of a session is ignored.
    scope.kind = UsageReport::Scope::Kind::week;
    if (line.detail && *line.detail != "all models")
        scope.model.emplace(*line.detail);
    return scope;
}

} // namespace

UsageReport UsageReport::parse(std::string_view text, Time now, std::string_view timeZone) {
    UsageReport report;
    for (std::string_view rawLine : Unicode::splitLines(text)) {
        const auto line = match(Unicode::trimWhitespace(rawLine));
        if (!line)
            continue;
        const auto used = percent(line->digits);
        if (!used)
            continue;
        // A zone that ICU does not know gives way to the caller's zone; GMT is used only if that
        // one is unknown too.
        const std::string_view zone = line->zone && knownZone(*line->zone) ? *line->zone : timeZone;
        report.entries.push_back(
            {scopeOf(*line), *used, line->reset ? resetDate(*line->reset, now, zone) : std::nullopt});
    }
    return report;
}

std::vector<UsageReport::Entry> UsageReport::modelWeeks() const {
    std::vector<Entry> weeks;
    std::ranges::copy_if(entries, std::back_inserter(weeks), [](const Entry& entry) {
        return entry.scope.kind == Scope::Kind::week && entry.scope.model;
    });
    return weeks;
}

std::optional<UsageReport::Time> UsageReport::resetDate(std::string_view text, Time now,
                                                        std::string_view zone) {
    icu::UnicodeString upper = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    // The root locale keeps the mapping independent of the user's language; Turkish rules, for
    // example, would turn "i" into a dotted capital.
    upper.toUpper(icu::Locale::getRoot());
    const auto timeZone = zoneOrGMT(zone);
    const auto wall = readReset(upper, *timeZone);
    if (!wall)
        return std::nullopt;
    // The month's presence tells a dated text from a time of day, and both are placed in the same
    // zone they were read in.
    return wall->month ? onDayOfThisYear(*wall, now, *timeZone) : nextTimeOfDay(*wall, now, *timeZone);
}

} // namespace vantle
