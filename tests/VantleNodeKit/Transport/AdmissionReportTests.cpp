#include "VantleNodeKit/Transport/AdmissionReport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantle::AdmissionReportTests {
namespace {

using namespace std::chrono_literals;
using Reason = AdmissionReport::Reason;

struct Lines {
    std::vector<std::string> written;
    AdmissionReport report{[this](std::string_view line) { written.emplace_back(line); }, 5s};
};

} // namespace

// The first closing is told at once; those after it within the period are counted and told in one
// line once the period is over, by the next closing or flush; nothing more is told without any.
TEST(AdmissionReport, TellsAtMostOneLinePerPeriod) {
    Lines lines;
    const auto start = AdmissionReport::Clock::now();
    lines.report.note(Reason::headLate, "127.0.1.1", start);
    ASSERT_EQ(lines.written.size(), 1u);
    EXPECT_EQ(lines.written[0], "접속 제한으로 연결 1개를 닫았어요: 요청 머리가 제때 오지 않음 1개; 주소 127.0.1.1 1개");
    for (int i = 0; i < 1000; ++i)
        lines.report.note(i % 2 ? Reason::crowdedOut : Reason::madeRoom, "127.0.1." + std::to_string(2 + i % 7),
                          start + 1s);
    lines.report.flush(start + 4s);
    EXPECT_EQ(lines.written.size(), 1u);
    lines.report.flush(start + 5s);
    ASSERT_EQ(lines.written.size(), 2u);
    EXPECT_EQ(lines.written[1], "접속 제한으로 연결 1000개를 닫았어요: 요청을 보내지 않은 채 밀려남 500개, "
                                "인증하지 않은 연결이 새 연결에 자리를 내줌 500개; 주소 127.0.1.2 143개, "
                                "127.0.1.3 143개, 127.0.1.4 143개, 127.0.1.5 143개, 127.0.1.6 143개 외 2곳");
    lines.report.flush(start + 60s);
    EXPECT_EQ(lines.written.size(), 2u);
}

} // namespace vantle::AdmissionReportTests
