#pragma once

#include "Wire/WireControlReport.h"

namespace vantle {

// What devices see of the control check, and how it moves as the check helper starts,
// reports and ends. A new check keeps the previous report until a new one arrives.
struct WireControlCheck {
    // The user-facing texts of a check that could not be run or read.
    static constexpr std::string_view whileControlling =
        "이 기기가 제어 PC로 도는 동안에는 조사할 수 없어요. 같은 포트를 써요.";
    static constexpr std::string_view helperNotFound = "네트워크 도우미(vantle-net)를 찾지 못했어요. 노드와 "
                                                       "같은 폴더에 두거나 VANTLE_NET_PATH를 설정해 주세요.";
    static constexpr std::string_view helperFailedPrefix = "vantle-net을 실행하지 못했어요: ";
    static constexpr std::string_view unreadableReport = "조사 결과를 읽지 못했어요";

    // A check helper is running.
    bool running = false;
    // The helper reported "needsConfirmation" for a kept check and still runs.
    bool keeping = false;
    std::optional<WireControlReport> report{};
    std::optional<std::string> error{};

    // The check could not be run: it stops with this error and keeps its report.
    WireControlCheck refused(std::string reason) const;
    // The helper runs: the previous report stays, the error goes.
    WireControlCheck started() const;
    // The helper's first line was read (report is absent when it did not decode). Nothing
    // changes when an unreadable line comes after the helper has ended.
    std::optional<WireControlCheck> reported(std::optional<WireControlReport> newReport, bool keepAsked,
                                             bool helperRunning) const;
    // The helper exited with code. A helper that ends before its report says so even when
    // an older report stays on show, so that the old report is not taken for this check's.
    // Nothing changes for a helper that had already reported and was not kept.
    std::optional<WireControlCheck> ended(int code) const;

    bool operator==(const WireControlCheck&) const = default;
    VANTLE_WIRE_FIELDS(WireControlCheck, running, keeping, report, error)
};

} // namespace vantle
