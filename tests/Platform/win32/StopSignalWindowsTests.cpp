#include "Platform/OnceEvent.h"
#include "Platform/StopSignal.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace vantle::StopSignalWindowsTests {

// Another process of the same login stops the node by setting its named event; here this process
// plays the other one. Only the process itself creates the event, so it opens only once prepared.
TEST(StopSignalWindows, TheNamedStopEventRequestsTheStop) {
    const std::wstring name = L"Local\\vantle-node-stop-" + std::to_wstring(GetCurrentProcessId());
    StopSignal::prepare();
    // Static: the watching thread outlives the test when it fails.
    static OnceEvent stopped;
    StopSignal::watch([] { stopped.happen(); });
    EXPECT_FALSE(stopped.waitFor(std::chrono::milliseconds(100)));

    const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr) << GetLastError();
    ASSERT_TRUE(SetEvent(event));
    CloseHandle(event);
    // Bounded only so that a hung test ends.
    EXPECT_TRUE(stopped.waitFor(std::chrono::seconds(60)));
}

} // namespace vantle::StopSignalWindowsTests
