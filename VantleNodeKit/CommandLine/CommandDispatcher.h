#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The executable's entry: it applies the environment pairs carried on the command line, reads the
// common --port, and hands over to the subcommand named by the first argument. Flags match whole
// arguments exactly and take the next argument as their value, whatever it looks like.
struct CommandDispatcher {
    using Arguments = std::vector<std::string>;

    static constexpr std::uint16_t defaultPort = 7780;

    // The usage text in the words of the running system, without a final line feed. It names the log
    // file where `run --log` would write it with this environment.
    static std::string usage(const std::map<std::string, std::string>& environment);

    // The argument after the first occurrence of `flag`; none when it is absent or last.
    static std::optional<std::string> option(std::string_view flag, const Arguments& arguments);
    // The argument after every occurrence of `flag` that has one, in order.
    static std::vector<std::string> options(std::string_view flag, const Arguments& arguments);
    // The text and a line feed on standard output: a command's answer, the usage, the version.
    static void print(std::string_view text);
    // The message and a line feed on standard error, then exit code 1.
    [[noreturn]] static void fail(std::string_view message);

    // --port as an unsigned 16-bit decimal number; the default when absent or not one.
    static std::uint16_t port(const Arguments& arguments);
    // --port as the commands that talk to the running node read it: a signed decimal number, none when
    // absent or not one.
    static std::optional<long long> givenPort(const Arguments& arguments);
    // A signed decimal number: digits after an optional "+" or "-", nothing else; none when it does
    // not fit in 64 bits.
    static std::optional<long long> integer(std::string_view text);

    // The arguments without the program's path; the exit code, unless the command never returns.
    static int main(const Arguments& arguments);
};

} // namespace vantle
