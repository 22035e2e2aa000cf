/*
 * Runs the real port listing on Windows, once where PowerShell can't be found and once against a
 * socket the test itself opens. The first test redirects SystemRoot for its own length and expects
 * an error; the second compares a full listing with one that leaves this process out.
 */
#include "Platform/ProcessEnvironment.h"
#include "Platform/ProcessID.h"
#include "Platform/Socket.h"
#include "Platform/win32/WindowsTools.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Net/Ports/ListeningPorts.h"

#include <gtest/gtest.h>

namespace vantle::ListeningPortsWindowsTests {

namespace {

// SystemRoot names another folder while the test runs.
class SystemRootScope {
public:
    // The old value is read in the initialiser list, before the body overwrites it; the destructor
    // puts it back even when an assertion ends the test early.
    explicit SystemRootScope(const std::string& folder)
        : saved(ProcessEnvironment::current().at("SystemRoot")) {
        ProcessEnvironment::set("SystemRoot", folder);
    }
    ~SystemRootScope() { ProcessEnvironment::set("SystemRoot", saved); }

private:
    const std::string saved;
};

} // namespace

TEST(WindowsListeningPorts, APowerShellThatCannotStartIsAFailureNotAnEmptyList) {
    const test::TemporaryFolder withoutPowerShell;
    // Declared after the folder and so destroyed before it: SystemRoot is restored before the
    // folder it names goes away.
    const SystemRootScope scope(withoutPowerShell.path().string());

    const auto listed = ListeningPorts::current({});

    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message, "PowerShell을 실행하지 못했어요");
}

TEST(WindowsListeningPorts, PowerShellListsThisProcesssListenerUnlessItIsLeftOut) {
    // Port 0 lets the system choose a free port, so the lookup below asks the socket for its
    // number.
    const auto own = Socket::listen("127.0.0.1", 0, 4);
    ASSERT_TRUE(own);
    const auto ours = [&](const std::vector<WireListeningPort>& ports) {
        return std::ranges::find(ports, own->localPort(), &WireListeningPort::port) != ports.end();
    };

    const auto all = ListeningPorts::current({});
    const auto others = ListeningPorts::current({ProcessID::current().value()});

    // Wine's powershell.exe runs no script: it prints nothing, which is an empty list.
    ASSERT_TRUE(all);
    ASSERT_TRUE(others);
    EXPECT_FALSE(ours(*others));
    // The checks above hold for an empty list too; only the last one needs a script that really
    // ran.
    if (test::underWine())
        GTEST_SKIP() << "wine's powershell.exe runs no script";
    EXPECT_TRUE(ours(*all));
}

} // namespace vantle::ListeningPortsWindowsTests
