#include "XvncServer.h"

#include "Platform/Socket.h"
#include "Platform/posix/DescriptorNumber.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace vantle::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: a loaded machine running every test at once starts an X server slowly.
constexpr auto startLimit = 30s;

// Reads `descriptor` until its end, a line feed when `toLineEnd`, the end of the process
// behind `exitDescriptor` (when not negative), or the deadline.
std::string readFrom(int descriptor, int exitDescriptor, Clock::time_point deadline, bool toLineEnd) {
    std::string bytes;
    while (Clock::now() < deadline && !(toLineEnd && bytes.find('\n') != std::string::npos)) {
        pollfd entries[] = {{descriptor, POLLIN, 0}, {exitDescriptor, POLLIN, 0}};
        int ready = ::poll(entries, exitDescriptor >= 0 ? 2 : 1, 100);
        if (ready <= 0) {
            continue;
        }
        if (entries[0].revents == 0) {
            break; // ended without a word
        }
        char chunk[4096];
        ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::uint16_t freePort() {
    return Socket::listen("127.0.0.1", 0, 1)->localPort();
}

} // namespace

std::optional<std::string> XvncServer::installed(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        std::size_t end = std::min(folders.find(':'), folders.size());
        std::filesystem::path candidate = std::filesystem::path(folders.substr(0, end)) / name;
        if (end > 0 && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        folders.remove_prefix(std::min(end + 1, folders.size()));
    }
    return std::nullopt;
}

XvncServer::XvncServer(const std::string& securityTypes, const std::optional<std::string>& password) {
    std::optional<std::string> file;
    if (password) {
        file = passwordFile(*password);
    }
    // The port is chosen free a moment before the server binds it; another program may
    // take it in between, so a server that fails to come up is tried on another port.
    for (int attempt = 0; attempt < 3 && !process_; ++attempt) {
        port_ = freePort();
        process_ = launch(securityTypes, file, port_);
    }
    if (!process_) {
        throw std::runtime_error("Xvnc did not come up");
    }
}

XvncServer::~XvncServer() {
    if (process_) {
        process_->terminate(5000ms);
    }
}

std::string XvncServer::passwordFile(const std::string& password) {
    Process::Launch launch;
    launch.executable = installed("vncpasswd").value_or("vncpasswd");
    launch.arguments = {"-f"};
    launch.input = Process::Stream::pipe;
    auto process = Process::start(launch);
    if (!process) {
        throw std::runtime_error("cannot start vncpasswd");
    }
    FileDescriptor::writeAll((*process)->standardInput.handle(), password + "\n");
    (*process)->standardInput.reset();
    std::string obscured =
        readFrom(descriptorOf((*process)->standardOutput), -1, Clock::now() + startLimit, false);
    if ((*process)->waitFor(startLimit) != 0 || obscured.size() != 8) {
        throw std::runtime_error("vncpasswd failed");
    }
    std::filesystem::path file = folder_ / "passwd";
    writeFile(file, obscured);
    return file.string();
}

std::unique_ptr<Process> XvncServer::launch(const std::string& securityTypes,
                                            const std::optional<std::string>& passwordFile,
                                            std::uint16_t port) {
    Process::Launch launch;
    launch.executable = installed("Xvnc").value_or("Xvnc");
    // -displayfd picks a free display and writes its number once the server is up.
    launch.arguments = {"-displayfd",
                        "1",
                        "-rfbport",
                        std::to_string(port),
                        "-localhost",
                        "-geometry",
                        std::to_string(width) + "x" + std::to_string(height),
                        "-desktop",
                        std::string(desktopName),
                        "-SecurityTypes",
                        securityTypes,
                        "-UseBlacklist=0"};
    if (passwordFile) {
        launch.arguments.insert(launch.arguments.end(), {"-rfbauth", *passwordFile});
    }
    auto process = Process::start(launch);
    if (!process) {
        throw std::runtime_error("cannot start Xvnc");
    }
    Clock::time_point deadline = Clock::now() + startLimit;
    std::string display = readFrom(descriptorOf((*process)->standardOutput),
                                   descriptorOf((*process)->exitHandle()), deadline, true);
    if (display.find('\n') == std::string::npos) {
        return nullptr;
    }
    while (!Socket::accepts("127.0.0.1", port, 1)) {
        if (Clock::now() >= deadline || (*process)->exitStatus()) {
            return nullptr;
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::move(*process);
}

} // namespace vantle::test
