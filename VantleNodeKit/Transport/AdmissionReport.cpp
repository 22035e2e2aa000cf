/*
 * Gathers closings into counts by reason and by address and turns them into one log line per
 * period at most. Both note and flush go through takeLineIfDue, which builds the line and clears
 * the counts under one hold of the lock, so no closing is written twice. The writer is called
 * after the lock is released, so a slow log does not hold up threads that only count.
 */
#include "VantleNodeKit/Transport/AdmissionReport.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace vantle {
namespace {

std::string_view describe(AdmissionReport::Reason reason) {
    switch (reason) {
    case AdmissionReport::Reason::crowdedOut:
        return "요청을 보내지 않은 채 밀려남";
    case AdmissionReport::Reason::headLate:
        return "요청 머리가 제때 오지 않음";
    case AdmissionReport::Reason::restLate:
        return "본문이나 첫 메시지가 제때 오지 않음";
    case AdmissionReport::Reason::restOverflowed:
        return "인증 전에 너무 많이 보냄";
    case AdmissionReport::Reason::noPlace:
        return "제때 자리가 나지 않음";
    case AdmissionReport::Reason::madeRoom:
        return "인증하지 않은 연결이 새 연결에 자리를 내줌";
    case AdmissionReport::Reason::overShare:
        return "한 기기의 연결이 너무 많음";
    }
    return {};
}

} // namespace

AdmissionReport::AdmissionReport(Writer writer, std::chrono::milliseconds period)
    : writer_(std::move(writer)), period_(period) {}

void AdmissionReport::note(Reason reason, const std::string& address, Clock::time_point now) {
    std::string line;
    {
        std::lock_guard guard(lock_);
        ++byReason_[reason];
        ++byAddress_[address];
        ++closed_;
        waiting_ = true;
        line = takeLineIfDue(now);
    }
    write(line);
}

void AdmissionReport::flush(Clock::time_point now) {
    // Read without the lock, so a closing being noted right now may be missed; a later flush picks
    // it up. takeLineIfDue checks closed_ again under the lock.
    if (!waiting_) {
        return;
    }
    std::string line;
    {
        std::lock_guard guard(lock_);
        line = takeLineIfDue(now);
    }
    write(line);
}

std::string AdmissionReport::takeLineIfDue(Clock::time_point now) {
    // The first closing is written at once, as lastWritten_ is still empty. With a period of 5 s,
    // closings 1 s and 3 s later are only counted, and the first call at 5 s or later writes both.
    if (closed_ == 0 || (lastWritten_ && now - *lastWritten_ < period_)) {
        return {};
    }
    lastWritten_ = now;
    std::string line = "접속 제한으로 연결 " + std::to_string(closed_) + "개를 닫았어요:";
    const char* separator = " ";
    for (const auto& [reason, count] : byReason_) {
        line += separator + std::string(describe(reason)) + " " + std::to_string(count) + "개";
        separator = ", ";
    }
    std::vector<std::pair<std::string, std::size_t>> addresses(byAddress_.begin(), byAddress_.end());
    const std::size_t named = std::min(addresses.size(), namedAddresses);
    // Only the named front is sorted. The counts are swapped in the comparison, so larger ones
    // come first and ties go by address: a=2, b=7, c=2 gives b, a, c.
    std::partial_sort(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(named), addresses.end(),
                      [](const auto& a, const auto& b) { return std::tie(b.second, a.first) < std::tie(a.second, b.first); });
    line += "; 주소";
    separator = " ";
    for (std::size_t i = 0; i < named; ++i) {
        line += separator + addresses[i].first + " " + std::to_string(addresses[i].second) + "개";
        separator = ", ";
    }
    if (addresses.size() > named) {
        line += " 외 " + std::to_string(addresses.size() - named) + "곳";
    }
    byReason_.clear();
    byAddress_.clear();
    closed_ = 0;
    waiting_ = false;
    return line;
}

void AdmissionReport::write(const std::string& line) const {
    if (!line.empty()) {
        writer_(line);
    }
}

} // namespace vantle
