#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vantle {

// A real peer program (curl, socat, python3) run by a test, with pipes on its standard
// input and output. Every wait is bounded; a peer still running at the end is killed.
class PeerProcess {
public:
    struct Result {
        int exitCode = -1; // -1 when it had to be killed
        std::string output;
    };

    explicit PeerProcess(const std::vector<std::string>& arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    void write(std::string_view bytes);
    void closeInput();
    // The next line of output without its line feed; nothing at the end or after the time.
    std::optional<std::string> readLine(double timeoutSeconds);
    // Reads the output to its end and waits for the exit, killing the peer after the time.
    Result finish(double timeoutSeconds);

    static Result run(const std::vector<std::string>& arguments, std::string_view input = "",
                      double timeoutSeconds = 20);

private:
    bool readMore(double timeoutSeconds);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
};

} // namespace vantle
