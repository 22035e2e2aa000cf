#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "VantleNodeKit/Net/NetChildEvents.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

class Process;

// A mesh helper run as a child of the node: its standard output read as lines, its standard error
// logged, and its end reported. The child heads a process group of its own that stands for the
// container everything it starts lives in: when the child ends, or when it is stopped, the whole group
// is killed. Its standard input is a pipe whose write end the node holds until stop, so that a helper
// started with --parent-stdin ends with the node.
class NetChild {
public:
    using Event = NetChildEvent;
    using Events = NetChildEvents;
    using Environment = std::map<std::string, std::string>;

    struct OneShot {
        std::int32_t status = 0;
        std::string output;
    };

    // A one-shot run that has not ended by then is killed with whatever it started.
    static constexpr std::chrono::seconds oneShotLimit{120};

    // Starts `helper` (a path) with these arguments and exactly this environment, in the node's own
    // working folder; `label` names it in log lines ("join", "control", "check-control").
    static std::expected<std::shared_ptr<NetChild>, SystemError>
    launch(const std::string& helper, const std::vector<std::string>& arguments,
           const Environment& environment, std::string label);

    // Runs a helper command to its end with no input and returns its exit status and standard output;
    // none when it could not be started. One that outlives `limit` is killed and reads status 1.
    static std::optional<OneShot> runOnce(const std::string& helper,
                                          const std::vector<std::string>& arguments,
                                          const Environment& environment,
                                          std::chrono::milliseconds limit = oneShotLimit);

    ~NetChild();
    NetChild(const NetChild&) = delete;
    NetChild& operator=(const NetChild&) = delete;

    const std::string& label() const { return name; }
    // Every line of standard output, then the exit, then the end; still readable after stop.
    Events& events() { return stream; }

    // Kills the child and everything it started, waits up to `grace` for it to be gone, then closes its
    // input. Blocks: call it off the actor. The exit still arrives through events().
    void stop(std::chrono::milliseconds grace);
    // Whether stop was called: an exit that follows was asked for.
    bool isStopping() const;

    // A line of standard error as it goes to the log, or none for one that is not logged.
    static std::optional<std::string> loggedErrorLine(std::string_view line);

private:
    NetChild(std::unique_ptr<Process> process, std::string label);

    void watch();
    // Kills whatever is left of the child's group, once: by the watcher when the child has ended, or by
    // stop, whichever comes first.
    bool takeContainment();

    const std::string name;
    const std::unique_ptr<Process> process;
    Events stream;
    mutable std::mutex lock; // guards the fields below
    FileDescriptor parent;   // the write end of the child's standard input
    bool stopping = false;
    bool contained = true;
};

} // namespace vantle
