/*
 * Converts between WireJSON and the JSON library's values, and looks up object members. Encoding
 * visits the held alternative, while decoding tests the kind of the incoming value; both recurse
 * into arrays and objects, so their call depth follows the nesting of the document.
 */
#include "Wire/WireJSON.h"

namespace vantle {

const WireJSON* WireJSON::subscript(std::string_view key) const {
    const auto* members = std::get_if<Object>(&value_);
    if (members == nullptr)
        return nullptr;
    auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

nlohmann::json WireJSON::wireEncode() const {
    struct Encoder {
        nlohmann::json operator()(const std::string& text) const { return text; }
        // Numbers leave as floating point, so a 5 that was read as an integer is written as 5.0.
        nlohmann::json operator()(double number) const { return number; }
        nlohmann::json operator()(bool flag) const { return flag; }
        nlohmann::json operator()(std::nullptr_t) const { return nullptr; }
        nlohmann::json operator()(const Array& elements) const {
            // Created as an array explicitly, because a default value would turn an empty array
            // into null.
            nlohmann::json array = nlohmann::json::array();
            for (const WireJSON& element : elements)
                array.push_back(element.wireEncode());
            return array;
        }
        nlohmann::json operator()(const Object& members) const {
            nlohmann::json object = nlohmann::json::object();
            for (const auto& [key, element] : members)
                object[key] = element.wireEncode();
            return object;
        }
    };
    return std::visit(Encoder{}, value_);
}

// Tried in this order: null, boolean, number, string, array, object; so a boolean never
// becomes a number.
WireJSON WireJSON::wireDecode(const nlohmann::json& json) {
    if (json.is_null())
        return nullptr;
    if (json.is_boolean())
        return json.get<bool>();
    // Integers are converted too, so whole numbers beyond 2^53 can lose precision.
    if (json.is_number())
        return json.get<double>();
    if (json.is_string())
        return json.get<std::string>();
    if (json.is_array()) {
        Array elements;
        elements.reserve(json.size());
        // Counting by index lets a failure name its position: one in the third element gets "[2]"
        // put in front of its path.
        for (std::size_t index = 0; index < json.size(); ++index) {
            try {
                elements.push_back(wireDecode(json[index]));
            } catch (const WireDecodingError& error) {
                throw error.inside(index);
            }
        }
        return elements;
    }
    if (json.is_object()) {
        Object members;
        for (const auto& [key, element] : json.items())
            members.emplace(key, WireCoding::decodeMember<WireJSON>(element, key));
        return members;
    }
    // Reached for the library's binary and discarded values, which match none of the kinds above.
    WireCoding::fail("지원하지 않는 JSON 값");
}

} // namespace vantle
