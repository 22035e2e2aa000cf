#pragma once

#include "Platform/ManualExecutor.h"
#include "Platform/Spawn.h"
#include "Support/RecordingSink.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Net/NetSupervisor.h"
#include "VantleNodeKit/Node/Hosting/ScreenClient.h"
#include "VantleNodeKit/Node/NodeLog.h"
#include "Wire/ServerMessage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace vantle {

struct NetSupervisorTestAccess {
    static void launchJoin(NetSupervisor& supervisor, std::optional<std::string> invite) {
        supervisor.launchJoin(std::move(invite));
    }
    static bool joinRuns(const NetSupervisor& supervisor) { return supervisor.join.has_value(); }
    static bool serveRuns(const NetSupervisor& supervisor) { return supervisor.serve.has_value(); }
};

namespace test {

// A supervisor over a fresh data folder whose helper is the fake mesh helper, run on manual
// executors, with one subscribed device and the node log captured. Helpers follow `script` (steps
// for every helper, or steps by command) after recording their start in the `launches` file.
class NetSupervisorHarness {
public:
    static inline const std::string fakeHelper = VANTLE_FIXTURES "/../fakes/mesh-helper";
    static constexpr std::uint16_t nodePort = 7780;

    TemporaryFolder folder;
    const std::filesystem::path data = folder / "data";
    ManualExecutor executor;
    ManualExecutor hubQueue;
    std::optional<std::string> helper = fakeHelper;
    bool incoming = true;
    std::map<std::string, std::string> environment{{"HOME", "/home/kim"}};
    std::shared_ptr<RecordingSink> device = std::make_shared<RecordingSink>();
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
    void makeMember() { write("net/control.json", R"({"controlURL":"http://192.168.0.10:8443"})"); }

    // Builds the supervisor with helpers that follow `script` and subscribes the device.
    NetSupervisor& make(const nlohmann::json& script = nlohmann::json::array()) {
        std::map<std::string, std::string> helperEnvironment = environment;
        helperEnvironment["MESH_HELPER_SCRIPT"] = recorded(script).dump();
        supervisor = NetSupervisor::create(
            executor, hubQueue,
            {data, "kim-pc", helperEnvironment, [this] { return helper; }, [this] { return incoming; }});
        supervisor->subscribe(std::make_shared<ScreenClient>(device));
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

    // Runs both executors until `done` holds, giving the helpers real time; false after 30 s.
    template <class Done>
    bool settle(Done done) {
        for (int round = 0; round < 3000; ++round) {
            executor.runUntilIdle();
            hubQueue.runUntilIdle();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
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
    std::vector<WireNet> states() const {
        std::vector<WireNet> states;
        for (const std::string& text : device->textMessages())
            states.push_back(std::get<ServerMessage::Net>(ServerMessage::decode(text)->kind).net);
        return states;
    }
    bool settleStates(std::size_t count) {
        return settle([&] { return states().size() >= count; }) && states().size() == count;
    }

    std::string log() const { return readFile(folder / "node.log"); }

private:
    nlohmann::json recorded(const nlohmann::json& script) const {
        const nlohmann::json record{{"record", launchesFile().string()}};
        if (script.is_array()) {
            nlohmann::json steps{record};
            steps.insert(steps.end(), script.begin(), script.end());
            return steps;
        }
        nlohmann::json byCommand = nlohmann::json::object();
        for (const char* command : {"join", "control"}) {
            nlohmann::json steps{record};
            if (script.contains(command))
                steps.insert(steps.end(), script[command].begin(), script[command].end());
            byCommand[command] = steps;
        }
        return byCommand;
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

} // namespace test
} // namespace vantle
