#pragma once

#include "Platform/JSONText.h"
#include "Platform/UUID.h"
#include "Wire/WireDate.h"
#include "Wire/WireDecodingError.h"
#include "Wire/WireFields.h"

#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantle {

// An enumeration of the wire lists its raw texts, in declaration order, by specialising
// this with `static constexpr std::array<std::string_view, N> values`.
template <class E>
struct WireRawValues;

// The coding rules every wire value follows, applied generically to the records that
// list their fields with VANTLE_WIRE_FIELDS:
// - a record is an object whose keys are its field names; unknown keys are ignored;
// - an absent optional is left out, and a missing or null key reads as absent;
// - a required key that is missing, null or of the wrong JSON type fails the whole value;
// - integers are written without a fraction and read only when they fit the field;
//   booleans are never numbers; enumerations are their raw texts; UUIDs are written in
//   upper case and read in either; dates are milliseconds since 1970.
// Text goes out through JSONText::write: compact, keys sorted, "/" unescaped.
namespace WireCoding {

using JSON = nlohmann::json;

template <class T>
concept Record = requires {
    T::wireFields();
};

// Types with a coding of their own in one or both directions (free-form JSON; the node
// settings, whose reading has defaults of its own).
template <class T>
concept CustomEncoded = requires(const T& value) {
    { value.wireEncode() } -> std::same_as<JSON>;
};
template <class T>
concept CustomDecoded = requires(const JSON& json) {
    { T::wireDecode(json) } -> std::same_as<T>;
};

template <class E>
concept Enumeration = std::is_enum_v<E> && requires {
    WireRawValues<E>::values;
};

// A type for which JSON null is a value of its own rather than absence.
template <class T>
concept NullIsValue = requires {
    requires T::wireNullIsValue;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};

template <Enumeration E>
constexpr std::string_view rawValue(E value) {
    return WireRawValues<E>::values[std::to_underlying(value)];
}

// The case whose raw text is exactly text (case-sensitive), if any.
template <Enumeration E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    const auto& values = WireRawValues<E>::values;
    for (std::size_t index = 0; index < values.size(); ++index)
        if (values[index] == text)
            return static_cast<E>(index);
    return std::nullopt;
}

[[noreturn]] void fail(std::string description);

const std::string& decodeText(const JSON& json);
bool decodeBool(const JSON& json);
double decodeNumber(const JSON& json);
std::int64_t decodeInteger(const JSON& json, std::int64_t lowest, std::int64_t highest);
std::uint64_t decodeUnsigned(const JSON& json);
UUID decodeUUID(const JSON& json);
void requireObject(const JSON& json);

// The member named key, or nullptr when json is not an object or has no such member.
const JSON* member(const JSON& json, std::string_view key);

template <class T>
JSON encode(const T& value);

template <class T>
T decode(const JSON& json);

// Decodes a member, reporting an error at its key.
template <class T>
T decodeMember(const JSON& value, std::string_view key) {
    try {
        return decode<T>(value);
    } catch (const WireDecodingError& error) {
        throw error.inside(key);
    }
}

template <class T>
T required(const JSON& object, std::string_view key) {
    const JSON* value = member(object, key);
    if (value == nullptr)
        throw WireDecodingError(std::string(key), "missing");
    if constexpr (!NullIsValue<T>) {
        if (value->is_null())
            throw WireDecodingError(std::string(key), "null where a value is required");
    }
    return decodeMember<T>(*value, key);
}

template <class T>
std::optional<T> optional(const JSON& object, std::string_view key) {
    const JSON* value = member(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    return decodeMember<T>(*value, key);
}

// Adds key with value to object; an absent optional adds nothing.
template <class T>
void put(JSON& object, std::string_view key, const T& value) {
    if constexpr (IsOptional<T>::value) {
        if (value)
            object[std::string(key)] = encode(*value);
    } else {
        object[std::string(key)] = encode(value);
    }
}

template <class T>
void readField(const JSON& object, std::string_view key, T& target) {
    if constexpr (IsOptional<T>::value)
        target = optional<typename T::value_type>(object, key);
    else
        target = required<T>(object, key);
}

template <class T>
JSON encode(const T& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_integral_v<T> ||
                  std::is_same_v<T, double>) {
        return value;
    } else if constexpr (std::is_same_v<T, WireDate>) {
        return value.milliseconds;
    } else if constexpr (std::is_same_v<T, UUID>) {
        return value.upper();
    } else if constexpr (Enumeration<T>) {
        return std::string(rawValue(value));
    } else if constexpr (IsList<T>::value) {
        JSON array = JSON::array();
        for (const auto& element : value)
            array.push_back(encode(element));
        return array;
    } else if constexpr (IsTextMap<T>::value) {
        JSON object = JSON::object();
        for (const auto& [key, element] : value)
            object[key] = encode(element);
        return object;
    } else if constexpr (CustomEncoded<T>) {
        return value.wireEncode();
    } else if constexpr (Record<T>) {
        JSON object = JSON::object();
        std::apply([&](const auto&... field) { (put(object, field.key, value.*(field.member)), ...); },
                   T::wireFields());
        return object;
    } else {
        static_assert(sizeof(T) == 0, "no wire coding for this type");
    }
}

template <class T>
T decode(const JSON& json) {
    if constexpr (std::is_same_v<T, std::string>) {
        return decodeText(json);
    } else if constexpr (std::is_same_v<T, bool>) {
        return decodeBool(json);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return decodeUnsigned(json);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(
            decodeInteger(json, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()));
    } else if constexpr (std::is_same_v<T, double>) {
        return decodeNumber(json);
    } else if constexpr (std::is_same_v<T, WireDate>) {
        return WireDate{decodeNumber(json)};
    } else if constexpr (std::is_same_v<T, UUID>) {
        return decodeUUID(json);
    } else if constexpr (Enumeration<T>) {
        const std::string& text = decodeText(json);
        std::optional<T> value = fromRawValue<T>(text);
        if (!value)
            fail("unknown value \"" + text + "\"");
        return *value;
    } else if constexpr (IsList<T>::value) {
        if (!json.is_array())
            fail("expected an array");
        T list;
        list.reserve(json.size());
        for (std::size_t index = 0; index < json.size(); ++index) {
            try {
                list.push_back(decode<typename T::value_type>(json[index]));
            } catch (const WireDecodingError& error) {
                throw error.inside(index);
            }
        }
        return list;
    } else if constexpr (IsTextMap<T>::value) {
        requireObject(json);
        T map;
        for (const auto& [key, element] : json.items())
            map.emplace(key, decodeMember<typename T::mapped_type>(element, key));
        return map;
    } else if constexpr (CustomDecoded<T>) {
        return T::wireDecode(json);
    } else if constexpr (Record<T>) {
        requireObject(json);
        T record{};
        std::apply([&](const auto&... field) { (readField(json, field.key, record.*(field.member)), ...); },
                   T::wireFields());
        return record;
    } else {
        static_assert(sizeof(T) == 0, "no wire coding for this type");
    }
}

// The value as wire JSON text. Throws JSONText::UnrepresentableNumber for a non-finite number.
template <class T>
std::string write(const T& value) {
    return JSONText::write(encode(value));
}

// Parses text and decodes it as one T; nothing partial is returned.
template <class T>
std::expected<T, WireDecodingError> read(std::string_view text) {
    auto json = JSONText::parse(text);
    if (!json)
        return std::unexpected(WireDecodingError("", json.error().message));
    try {
        return decode<T>(*json);
    } catch (const WireDecodingError& error) {
        return std::unexpected(error);
    }
}

} // namespace WireCoding
} // namespace vantle
