/*
 * Converts a JSON value recursively: scalars directly, arrays and objects child by child through
 * the same function, so the call depth follows the nesting of the input.
 */
#include "VantleNodeKit/WireBuilders/WireJSONBuilder.h"

namespace vantle {

WireJSON WireJSONBuilder::from(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::string:
        // The case just matched is what allows the dereference without a test; the same holds for
        // the other kinds.
        return WireJSON(*value.stringValue());
    case JSONValue::Kind::number:
        return WireJSON(*value.numberValue());
    case JSONValue::Kind::bool_:
        return WireJSON(*value.boolValue());
    case JSONValue::Kind::array: {
        WireJSON::Array elements;
        elements.reserve(value.arrayValue()->size());
        for (const JSONValue& element : *value.arrayValue()) {
            elements.push_back(from(element));
        }
        return WireJSON(std::move(elements));
    }
    case JSONValue::Kind::object: {
        WireJSON::Object members;
        for (const auto& [key, member] : *value.objectValue()) {
            // The end hint saves a search when keys arrive in ascending order; another order gives
            // the same result.
            members.emplace_hint(members.end(), key, from(member));
        }
        return WireJSON(std::move(members));
    }
    case JSONValue::Kind::null:
        break;
    }
    return WireJSON(nullptr);
}

} // namespace vantle
