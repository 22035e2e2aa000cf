#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// run.json in the data directory: where the running node listens, as the command line finds it. The
// node writes it once it listens; the command-line clients read it when no --port is given.
struct RunFile {
    static constexpr const char* name = "run.json";
    static constexpr std::string_view loopback = "127.0.0.1";

    // The recorded port; none when the file is missing, does not decode or has none.
    std::optional<std::int64_t> port;
    // The address on which programs of this machine reach the node; loopback when none is recorded
    // (a node of an earlier version recorded its port alone).
    std::string address{loopback};

    // {"address":"...","port":n}
    static std::string encode(std::string_view address, std::uint16_t port);
    // Decodes only an object whose "address", when present, is a text and whose other values are all
    // integers; anything else reads as no file at all.
    static RunFile read(const std::filesystem::path& dataDirectory);
};

} // namespace vantle
