/*
 * Converts between JSON text, the nlohmann tree and JSONValue. Text passes through JSONText, and
 * the two trees are mapped onto each other by recursion, one call per nested value, so stack use
 * grows with nesting depth.
 */
#include "Core/JSONValue.h"

#include "Platform/JSONText.h"
#include "Platform/Try.h"

#include <nlohmann/json.hpp>

namespace vantle {

const JSONValue* JSONValue::subscript(std::string_view key) const {
    const Object* members = objectValue();
    if (members == nullptr) {
        return nullptr;
    }
    auto found = members->find(key);
    // A missing key and a value that is no object both give nullptr, while a key holding null
    // gives a pointer to a null value. The pointer refers into this tree and must not outlive it.
    return found == members->end() ? nullptr : &found->second;
}

std::expected<JSONValue, Failure> JSONValue::decode(std::string_view text) {
    auto document = VANTLE_TRY(JSONText::parse(text));
    return fromJSON(document);
}

std::string JSONValue::encode() const {
    return JSONText::write(toJSON());
}

JSONValue JSONValue::fromJSON(const nlohmann::json& document) {
    using Type = nlohmann::json::value_t;
    switch (document.type()) {
    case Type::boolean:
        return document.get<bool>();
    case Type::number_integer:
    case Type::number_unsigned:
    case Type::number_float:
        // Integers lose exactness beyond 2^53: 9007199254740993 becomes 9007199254740992.
        return document.get<double>();
    case Type::string:
        return document.get<std::string>();
    case Type::array: {
        Array elements;
        elements.reserve(document.size());
        for (const auto& element : document) {
            elements.push_back(fromJSON(element));
        }
        return elements;
    }
    case Type::object: {
        Object members;
        for (const auto& [name, member] : document.items()) {
            // nlohmann's object iterates in sorted key order, so the end is the right hint each
            // time and saves a tree search per member.
            members.emplace_hint(members.end(), name, fromJSON(member));
        }
        return members;
    }
    // Besides null, this takes the binary and discarded types, which have no Kind of their own.
    default:
        return nullptr;
    }
}

nlohmann::json JSONValue::toJSON() const {
    switch (kind()) {
    case Kind::string:
        return *stringValue();
    case Kind::number:
        // Leaves as a floating-point number even if fromJSON read an integer.
        return *numberValue();
    case Kind::bool_:
        return *boolValue();
    case Kind::array: {
        nlohmann::json elements = nlohmann::json::array();
        for (const auto& element : *arrayValue()) {
            elements.push_back(element.toJSON());
        }
        return elements;
    }
    case Kind::object: {
        nlohmann::json members = nlohmann::json::object();
        for (const auto& [name, member] : *objectValue()) {
            members.emplace(name, member.toJSON());
        }
        return members;
    }
    case Kind::null:
        break;
    }
    return nullptr;
}

} // namespace vantle
