#pragma once

#include "Platform/Failure.h"

#include <expected>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantle {

// A generic JSON value for the parts of outside documents the node does not model
// field by field (hook tool inputs and responses, status-line reports, tool-call inputs).
// A plain value: copying copies the whole tree. Every number is a double.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;
    enum class Kind { string, number, bool_, array, object, null };

    JSONValue() = default;
    JSONValue(std::nullptr_t) {}
    JSONValue(std::string text) : storage(std::move(text)) {}
    JSONValue(const char* text) : storage(std::string(text)) {}
    JSONValue(double number) : storage(number) {}
    JSONValue(int number) : storage(static_cast<double>(number)) {}
    JSONValue(bool flag) : storage(flag) {}
    JSONValue(Array elements) : storage(std::move(elements)) {}
    JSONValue(Object members) : storage(std::move(members)) {}

    Kind kind() const { return static_cast<Kind>(storage.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // Accessors answer nullptr when the value is of another kind; nothing is converted.
    const JSONValue* subscript(std::string_view key) const;
    const std::string* stringValue() const { return std::get_if<std::string>(&storage); }
    const double* numberValue() const { return std::get_if<double>(&storage); }
    const bool* boolValue() const { return std::get_if<bool>(&storage); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage); }
    const Object* objectValue() const { return std::get_if<Object>(&storage); }

    // Numbers compare as doubles (0 == -0, NaN equals nothing); objects as maps.
    friend bool operator==(const JSONValue&, const JSONValue&) = default;

    static std::expected<JSONValue, Failure> decode(std::string_view text);
    std::string encode() const;

    static JSONValue fromJSON(const nlohmann::json& document);
    nlohmann::json toJSON() const;

private:
    // The alternatives are in the order of Kind.
    std::variant<std::string, double, bool, Array, Object, std::nullptr_t> storage = nullptr;
};

} // namespace vantle
