#pragma once

#include "Platform/UTF8Path.h"

#include <chrono>
#include <filesystem>
#include <string_view>

namespace vantle {

// A file of the node that cannot be decoded is kept for the user rather than written over: it is moved
// to its name with ".broken-" and the time in seconds since 1970 added, and the move is logged at ERROR.
struct BrokenFile {
    // Logs "<file>을 읽지 못해 <new name>로 옮겼어요: <reason>" and returns the new path (the move
    // itself may fail; it is logged all the same).
    static std::filesystem::path moveAside(const std::filesystem::path& file, std::string_view reason,
                                           std::chrono::system_clock::time_point now);
    // Text in place of a path is refused (NarrowText).
    static std::filesystem::path moveAside(const NarrowText auto& file, auto&&...) = delete;
};

} // namespace vantle
