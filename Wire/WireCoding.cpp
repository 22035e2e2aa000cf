#include "Wire/WireCoding.h"

#include <cmath>

namespace vantle::WireCoding {

void fail(std::string description) {
    throw WireDecodingError("", std::move(description));
}

const std::string& decodeText(const JSON& json) {
    if (!json.is_string())
        fail("expected a string");
    return json.get_ref<const std::string&>();
}

bool decodeBool(const JSON& json) {
    if (!json.is_boolean())
        fail("expected a boolean");
    return json.get<bool>();
}

double decodeNumber(const JSON& json) {
    if (!json.is_number())
        fail("expected a number");
    return json.get<double>();
}

// Integers are read from integer tokens and also from numbers written with a fraction or
// an exponent whose value is whole (1.0, 1e2), as other JSON writers may send them.
std::int64_t decodeInteger(const JSON& json, std::int64_t lowest, std::int64_t highest) {
    if (json.is_number_unsigned()) {
        auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(highest))
            return static_cast<std::int64_t>(value);
    } else if (json.is_number_integer()) {
        auto value = json.get<std::int64_t>();
        if (value >= lowest && value <= highest)
            return value;
    } else if (json.is_number_float()) {
        double value = json.get<double>();
        if (std::trunc(value) != value)
            fail("expected an integer");
        // highest + 1 is a power of two, exact as a double, unlike highest itself.
        if (value >= static_cast<double>(lowest) && value < static_cast<double>(highest) + 1.0)
            return static_cast<std::int64_t>(value);
    } else {
        fail("expected an integer");
    }
    fail("integer out of range");
}

std::uint64_t decodeUnsigned(const JSON& json) {
    if (json.is_number_unsigned())
        return json.get<std::uint64_t>();
    return static_cast<std::uint64_t>(decodeInteger(json, 0, std::numeric_limits<std::int64_t>::max()));
}

UUID decodeUUID(const JSON& json) {
    std::optional<UUID> uuid = UUID::parse(decodeText(json));
    if (!uuid)
        fail("not a UUID");
    return *uuid;
}

void requireObject(const JSON& json) {
    if (!json.is_object())
        fail("expected an object");
}

const JSON* member(const JSON& json, std::string_view key) {
    if (!json.is_object())
        return nullptr;
    auto found = json.find(key);
    return found == json.end() ? nullptr : &*found;
}

} // namespace vantle::WireCoding
