#pragma once

#include <chrono>
#include <string>

namespace vantle {

// How long until a time, in Korean: "곧", "1분 미만", "45분", "1시간 30분", "2일 3시간".
struct RemainingTime {
    static std::string text(std::chrono::system_clock::time_point until,
                            std::chrono::system_clock::time_point now);
};

} // namespace vantle
