#pragma once

#include "Platform/Base64.h"
#include "Platform/ManualExecutor.h"
#include "Platform/NodeLog.h"
#include "Platform/Spawn.h"
#include "Support/Eventually.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestsPath.h"
#include "VantleNodeKit/Net/NetSupervisor.h"
#include "VantleNodeKit/Net/RecordingDevice.h"
#include "Wire/ServerMessage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace vantle {

inline void PrintTo(const NetSupervisor::Result& result, std::ostream* out) {
    if (!result)
        *out << "failure \"" << result.error().message << "\"";
    else if (auto* invite = std::get_if<WireNetInvite>(&result->kind))
        *out << "invite " << invite->code << " until " << invite->expiresAt;
    else
        *out << "done";
}

namespace test {

// A supervisor over a fresh data folder whose helper is the fake mesh helper, run on manual
// executors, with one subscribed device and the node log captured. The long-running helpers follow
// `script` (steps for both, or steps by command) after recording their start in the `launches` file;
// the one-shot commands ("control invite", "relay key") follow their own steps only, and print
// nothing unless given some.
class NetSupervisorHarness {
public:
    static inline const std::string fakeHelper = test::testsPath("fakes/mesh-helper");
    static constexpr std::uint16_t nodePort = 7780;
    static inline const nlohmann::json readyLine{{"event", "ready"}, {"local", "127.0.0.1:1"}};

    TemporaryFolder folder;
    const std::filesystem::path data = folder / "data";
    ManualExecutor executor;
    ManualExecutor hubQueue;
    std::optional<std::string> helper = fakeHelper;
    bool incoming = true;
    std::string nodeAddress = "127.0.0.1";
    std::map<std::string, std::string> environment{{"HOME", "/home/kim"}};
    std::shared_ptr<RecordingNetDevice> device = std::make_shared<RecordingNetDevice>();
    std::shared_ptr<NetSupervisor> supervisor;

    NetSupervisorHarness() {
        std::filesystem::create_directories(data);
        auto file = LogFile::open(folder / "node.log");
        EXPECT_TRUE(file);
        NodeLog::use(*file);
    }

    ~NetSupervisorHarness() {
        if (supervisor)
            stop();
        NodeLog::use(nullptr);
    }

    std::filesystem::path launchesFile() const { return folder / "launches"; }

    void write(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories((data / name).parent_path());
        writeFile(data / name, bytes);
    }
    static constexpr const char* memberURL = "http://192.168.0.10:8443";
    static inline const std::string memberFile = R"({"controlURL":"http://192.168.0.10:8443"})";
    void makeMember() { write("net/control.json", memberFile); }
    void makeControlPC() { write("net.json", memberFile); }

    // Join-helper steps that make this PC a member, as the real helper does, and report ready.
    nlohmann::json joinsThenWaits(const nlohmann::json& ready = readyLine) const {
        return {{{"write", {(data / "net" / "control.json").string(), memberFile}}},
                {{"out", ready.dump() + "\n"}},
                {{"waitInput", true}}};
    }

    // Builds the supervisor with helpers that follow `script` and subscribes the device.
    NetSupervisor& make(const nlohmann::json& script = nlohmann::json::array()) {
        std::map<std::string, std::string> helperEnvironment = environment;
        helperEnvironment["MESH_HELPER_SCRIPT"] = recorded(script).dump();
        supervisor = NetSupervisor::create(executor, hubQueue,
                                           {data, "kim-pc", helperEnvironment, [this] { return helper; },
                                            [this] { return incoming; }, nodeAddress});
        supervisor->subscribe(UUID::random(), device);
        return *supervisor;
    }

    void start(const nlohmann::json& script = nlohmann::json::array()) {
        make(script);
        spawn(executor, supervisor->start(nodePort));
        executor.runUntilIdle();
    }

    void stop() {
        bool done = false;
        spawn(executor, stopThen(supervisor, &done));
        EXPECT_TRUE(settle([&] { return done; })) << "stop did not return";
    }

    // Runs both executors until `done` holds, giving the helpers real time; false after 30 s. With
    // `timePasses`, the supervisor's virtual time moves on as much as the real time waited.
    template <class Done>
    bool settle(Done done, bool timePasses = false) {
        auto last = std::chrono::steady_clock::now();
        return eventually(done, [&] {
            const auto now = std::chrono::steady_clock::now();
            if (timePasses)
                executor.advance(now - last);
            last = now;
            executor.runUntilIdle();
            hubQueue.runUntilIdle();
        });
    }

    // Carries out a command, running both executors and moving virtual time on with real time so that
    // the supervisor's waits pass as they would; fails the test when it has not finished after 30 s.
    NetSupervisor::Result perform(NetCommand::Kind command) {
        auto result = begin(std::move(command));
        EXPECT_TRUE(settle([&] { return result->has_value(); }, true)) << "the command did not finish";
        return result->value_or(std::unexpected(Failure{"unfinished"}));
    }
    // Starts a command whose result the test waits for itself; it holds a value once it has one.
    std::shared_ptr<std::optional<NetSupervisor::Result>> begin(NetCommand::Kind command) {
        auto result = std::make_shared<std::optional<NetSupervisor::Result>>();
        spawn(executor, performInto(supervisor, NetCommand{std::move(command)}, result));
        return result;
    }

    // Every helper start so far: {"argv", "env", ...}.
    std::vector<nlohmann::json> launches() const {
        std::vector<nlohmann::json> records;
        std::istringstream lines(readFile(launchesFile()));
        for (std::string line; std::getline(lines, line);)
            records.push_back(nlohmann::json::parse(line));
        return records;
    }
    bool settleLaunches(std::size_t count) {
        return settle([&] { return launches().size() >= count; }) && launches().size() == count;
    }
    // The start of the helper run with this command.
    std::optional<nlohmann::json> launchOf(const std::string& command) const {
        for (const nlohmann::json& record : launches()) {
            if (record["argv"].at(0) == command)
                return record;
        }
        return std::nullopt;
    }

    // The states the device was sent, the first being the one it subscribed to.
    std::vector<WireNet> states() const { return device->received(); }
    bool settleStates(std::size_t count) {
        return settle([&] { return states().size() >= count; }) && states().size() == count;
    }

    std::string log() const { return readFile(folder / "node.log"); }

private:
    nlohmann::json recorded(const nlohmann::json& script) const {
        const nlohmann::json record{{"record", launchesFile().string()}};
        nlohmann::json byCommand = script.is_object() ? script : nlohmann::json::object();
        for (const char* command : {"join", "control"}) {
            nlohmann::json steps{record};
            const nlohmann::json& own =
                script.is_array() ? script : script.value(command, nlohmann::json::array());
            steps.insert(steps.end(), own.begin(), own.end());
            byCommand[command] = steps;
        }
        for (const char* command : {"control invite", "relay key"}) {
            if (!byCommand.contains(command))
                byCommand[command] = nlohmann::json::array();
        }
        return byCommand;
    }

    static Task<void> performInto(std::shared_ptr<NetSupervisor> supervisor, NetCommand command,
                                  std::shared_ptr<std::optional<NetSupervisor::Result>> result) {
        *result = co_await supervisor->perform(std::move(command));
    }

    static Task<void> stopThen(std::shared_ptr<NetSupervisor> supervisor, bool* done) {
        co_await supervisor->stop();
        *done = true;
    }
};

// A line the fake helper prints.
inline nlohmann::json says(const nlohmann::json& line) {
    return {{"out", line.dump() + "\n"}};
}

inline NetSupervisor::Result done() {
    return NetSupervisor::Reply::done();
}

inline NetSupervisor::Result failed(std::string message) {
    return std::unexpected(Failure{std::move(message)});
}

// A relay certificate issued for `key`, its signature left as the node leaves it: unread.
inline std::string certificate(const std::string& typ, const std::string& key) {
    return Base64::encodeURL(nlohmann::json{{"typ", typ}, {"key", key}, {"sub", "kim"}}.dump()) +
           ".signature";
}

} // namespace test
} // namespace vantle
