#pragma once

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>

namespace vantle {

// The number by which the system knows a process, written in decimal wherever it is shown or stored
// (the logs, node.pid, the names of temporary files and folders). Zero names no process.
class ProcessID {
public:
    ProcessID() = default;
    explicit ProcessID(std::int32_t number) : number(number) {}

    // The id of this process.
    static ProcessID current();

    std::int32_t value() const { return number; }
    std::string text() const { return std::to_string(number); }

    friend auto operator<=>(ProcessID, ProcessID) = default;
    friend std::ostream& operator<<(std::ostream& stream, ProcessID id) { return stream << id.number; }

private:
    std::int32_t number = 0;
};

} // namespace vantle
