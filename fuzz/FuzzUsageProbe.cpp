// The usage probe's output and the "/usage" text inside it come from claude, a program the node does
// not control: reading them must never crash, whatever the lines, reset texts or zone names hold.
#include "Core/ClaudeProbe.h"
#include "Core/PlanUsage.h"
#include "Core/UsageReport.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const UsageReport::Time now =
        std::chrono::sys_days(std::chrono::year(2026) / 3 / 8) + std::chrono::hours(6);

    const ClaudeProbe probe = ClaudeProbe::parse(text);
    const UsageReport report = UsageReport::parse(probe.resultText.value_or(text), now, "America/New_York");
    (void)PlanUsage::combine(std::nullopt, std::nullopt, report).isEmpty();
    if (size < 64)
        (void)UsageReport::resetDate(text, now, "Asia/Seoul");
    return 0;
}
