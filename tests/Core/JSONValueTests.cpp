/*
 * Pins how JSON text becomes a JSONValue and goes back to text. Decoding gives an optional that is
 * empty for malformed text, and the typed accessors return a pointer that is null when the value
 * is of another kind, so the tests dereference only where the kind is settled. Equality is then
 * used to compare whole decoded trees, up to the round trip at the end.
 */
#include "Core/JSONValue.h"

#include <gtest/gtest.h>
#include <limits>

namespace vantle::JSONValueTests {

TEST(JSONValue, DecodesEachKindWithoutConverting) {
    EXPECT_EQ(JSONValue::decode("1")->kind(), JSONValue::Kind::number);
    EXPECT_EQ(*JSONValue::decode("1")->numberValue(), 1.0);
    EXPECT_EQ(JSONValue::decode("true")->kind(), JSONValue::Kind::bool_);
    EXPECT_EQ(JSONValue::decode("true")->numberValue(), nullptr);
    EXPECT_EQ(*JSONValue::decode("\"1\"")->stringValue(), "1");
    EXPECT_EQ(JSONValue::decode("\"1\"")->numberValue(), nullptr);
    EXPECT_TRUE(JSONValue::decode("null")->isNull());
    EXPECT_TRUE(JSONValue::decode("[]")->arrayValue()->empty());
    EXPECT_TRUE(JSONValue::decode("{}")->objectValue()->empty());
    EXPECT_FALSE(JSONValue::decode("{").has_value());
}

TEST(JSONValue, SubscriptFindsOnlyDirectMembersOfObjects) {
    JSONValue object = *JSONValue::decode(R"({"a":1,"n":{"b":2}})");
    EXPECT_EQ(*object.subscript("a"), JSONValue(1));
    EXPECT_EQ(object.subscript("b"), nullptr);
    for (const char* other : {"[1]", "\"a\"", "null", "{}"}) {
        EXPECT_EQ(JSONValue::decode(other)->subscript("a"), nullptr) << other;
    }
}

TEST(JSONValue, NestedValuesKeepTheirKinds) {
    JSONValue value = *JSONValue::decode(R"({"a":[1,"x",null,{"b":false}]})");
    const auto& elements = *value.subscript("a")->arrayValue();
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].kind(), JSONValue::Kind::number);
    EXPECT_EQ(elements[1].kind(), JSONValue::Kind::string);
    EXPECT_EQ(elements[2].kind(), JSONValue::Kind::null);
    EXPECT_EQ(*elements[3].subscript("b"), JSONValue(false));
}

TEST(JSONValue, Equality) {
    // Member order is irrelevant in objects but counts in arrays.
    EXPECT_EQ(*JSONValue::decode(R"({"a":1,"b":[2]})"), *JSONValue::decode(R"({"b":[2],"a":1})"));
    EXPECT_NE(*JSONValue::decode("[1,2]"), *JSONValue::decode("[2,1]"));
    // C++ would convert between 1 and true, but the kinds differ, so the values do. Numbers follow
    // double comparison: both zeros are equal and NaN differs from itself.
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_NE(JSONValue(std::numeric_limits<double>::quiet_NaN()),
              JSONValue(std::numeric_limits<double>::quiet_NaN()));
}

TEST(JSONValue, EncodingRoundTrips) {
    const char* source = R"({"z":[1.5,"a/b",null,true],"a":{"n":-2}})";
    JSONValue value = *JSONValue::decode(source);
    // Encoding sorts members by key, so "a" comes before "z" here, leaves the slash unescaped and
    // writes -2 without a fraction.
    EXPECT_EQ(value.encode(), R"({"a":{"n":-2},"z":[1.5,"a/b",null,true]})");
    EXPECT_EQ(*JSONValue::decode(value.encode()), value);
}

} // namespace vantle::JSONValueTests
