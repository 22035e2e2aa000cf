#pragma once

#include "Wire/WireCoding.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vantle {

// The free-form JSON value that a wire message carries where it passes a document on
// without modelling it (the tool input of a permission request). Every number is a
// double; object members are kept by name, not in order.
class WireJSON {
public:
    enum class Kind { string, number, bool_, array, object, null };
    using Array = std::vector<WireJSON>;
    using Object = std::map<std::string, WireJSON, std::less<>>;

    WireJSON() : value_(nullptr) {}
    WireJSON(std::string text) : value_(std::move(text)) {}
    WireJSON(const char* text) : value_(std::string(text)) {}
    WireJSON(double number) : value_(number) {}
    WireJSON(int number) : value_(static_cast<double>(number)) {}
    WireJSON(bool flag) : value_(flag) {}
    WireJSON(Array elements) : value_(std::move(elements)) {}
    WireJSON(Object members) : value_(std::move(members)) {}
    WireJSON(std::nullptr_t) : value_(nullptr) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }

    // The member named key when this is an object that has one (nothing nested is
    // searched); nullptr otherwise.
    const WireJSON* subscript(std::string_view key) const;
    // The text of a string; nullptr for every other kind.
    const std::string* stringValue() const { return std::get_if<std::string>(&value_); }

    // Same kind and equal payloads: numbers as doubles (0 equals -0, NaN equals nothing),
    // arrays in order, objects as maps.
    bool operator==(const WireJSON&) const = default;

    // Null is a value of its own here: a required free-form field may hold it.
    static constexpr bool wireNullIsValue = true;
    nlohmann::json wireEncode() const;
    static WireJSON wireDecode(const nlohmann::json& json);

private:
    std::variant<std::string, double, bool, Array, Object, std::nullptr_t> value_;
};

} // namespace vantle
