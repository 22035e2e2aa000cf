/*
 * Pins down the text that WireCoding writes and the reasons it gives when it refuses to read.
 * Sample carries the rules for typed fields: it is written, read from a table of texts and
 * compared after a round trip. WireJSON stands for a value of any kind and goes through the same
 * write and read calls. Key order, number form and error wording are compared as exact strings, so
 * a change to any of them fails here.
 */
#include "Wire/WireCoding.h"
#include "Wire/WireJSON.h"

#include <gtest/gtest.h>

namespace vantle::WireCodingTests {
namespace {

enum class Colour { red, darkBlue };

} // namespace
} // namespace vantle::WireCodingTests

// A template can only be specialized in a namespace that encloses it, so both test namespaces
// close above and open again below. It has to come before Sample, whose coding uses it for the
// colour field.
template <>
struct vantle::WireRawValues<vantle::WireCodingTests::Colour> {
    // The texts follow the order of the enumerators: darkBlue has the value 1 and its text is at
    // index 1. Reordering one list without the other would swap the colours on the wire.
    static constexpr std::array<std::string_view, 2> values{"red", "darkBlue"};
};

namespace vantle::WireCodingTests {
namespace {

// A record with one field of every kind the coding rules name.
struct Sample {
    std::string name{};
    std::optional<std::string> note{};
    bool flag = false;
    std::int64_t count = 0;
    std::optional<std::int32_t> code{};
    std::optional<std::uint64_t> bytes{};
    std::optional<WireDate> at{};
    std::optional<UUID> id{};
    std::optional<Colour> colour{};
    std::optional<std::vector<std::string>> tags{};
    // The round trip test compares whole records with this, so a field added above is compared
    // without further work.
    bool operator==(const Sample&) const = default;
    // The fields are listed in the order of declaration, yet the written keys come out sorted:
    // name is first here, while "at" leads the expected text.
    VANTLE_WIRE_FIELDS(Sample, name, note, flag, count, code, bytes, at, id, colour, tags)
};

TEST(WireCoding, WritesCompactSortedWithAbsentOptionalsLeftOut) {
    Sample sample{.name = "a/b", .flag = true, .count = 3};
    sample.at = WireDate{1500};
    // Read in lower case but expected in upper case below, since writing uses one form whatever
    // the input was.
    sample.id = UUID::parse("00112233-4455-6677-8899-aabbccddeeff");
    sample.colour = Colour::darkBlue;
    // An empty list is present and is written as []. The note, code and bytes fields stay unset
    // and leave no key at all.
    sample.tags = std::vector<std::string>{};
    EXPECT_EQ(WireCoding::write(sample),
              R"({"at":1500,"colour":"darkBlue","count":3,"flag":true,)"
              R"("id":"00112233-4455-6677-8899-AABBCCDDEEFF","name":"a/b","tags":[]})");
    // Fields that are not optional are written even at their defaults, so a reader can insist on
    // them.
    EXPECT_EQ(WireCoding::write(Sample{}), R"({"count":0,"flag":false,"name":""})");
}

TEST(WireCoding, FractionalDatesKeepTheirFraction) {
    Sample sample;
    // A quarter has an exact binary form, so the decimal text can be compared without rounding
    // trouble.
    sample.at = WireDate{2500.25};
    auto text = WireCoding::write(sample);
    EXPECT_NE(text.find(R"("at":2500.25)"), std::string::npos) << text;
    // The clock's time point lies 1500 ms after its epoch, and the date counts in the same unit
    // from there.
    sample.at = WireDate::from(std::chrono::system_clock::time_point(std::chrono::milliseconds(1500)));
    EXPECT_EQ(sample.at->milliseconds, 1500);
}

TEST(WireCoding, NonFiniteNumbersAreRefused) {
    Sample sample;
    // JSON has no spelling for NaN, so writing throws rather than producing text no reader would
    // take. Reading differs: it hands its error back in the result.
    sample.at = WireDate{std::numeric_limits<double>::quiet_NaN()};
    EXPECT_THROW(WireCoding::write(sample), JSONText::UnrepresentableNumber);
}

TEST(WireCoding, DecodesByTheRules) {
    struct Row {
        const char* text;
        const char* error; // empty when the text decodes
    };
    // Integers go by value, not spelling: 1.0 and 1e2 are whole and pass, 1.5 does not. The range
    // rows sit on the edges: -9223372036854775808 is the least 64-bit value, 9223372036854775808
    // is one past the greatest, and 2147483648 is one past the 32-bit limit. An error starts with
    // the path to the value, as in tags[1] for the second element, and has no path when the
    // outermost value is wrong.
    const Row rows[] = {
        {R"({"name":"x","flag":false,"count":1})", ""},
        {R"({"name":"x","flag":false,"count":1,"unknown":[1,{}]})", ""},
        {R"({"name":"x","flag":false,"count":1,"note":null,"code":null,"id":null})", ""},
        {R"({"name":"x","flag":false,"count":1.0})", ""},
        {R"({"name":"x","flag":false,"count":1e2})", ""},
        {R"({"name":"x","flag":false,"count":-9223372036854775808})", ""},
        {R"({"name":"x","flag":false,"count":1,"id":"00112233-4455-6677-8899-aabbccddeeff"})", ""},
        {R"({"name":"x","flag":false,"count":1,"bytes":18446744073709551615})", ""},
        {R"({"name":"x","flag":false})", "count: missing"},
        {R"({"name":null,"flag":false,"count":1})", "name: null where a value is required"},
        {R"({"name":"x","flag":0,"count":1})", "flag: expected a boolean"},
        {R"({"name":"x","flag":false,"count":true})", "count: expected an integer"},
        {R"({"name":"x","flag":false,"count":"1"})", "count: expected an integer"},
        {R"({"name":"x","flag":false,"count":1.5})", "count: expected an integer"},
        {R"({"name":"x","flag":false,"count":9223372036854775808})", "count: integer out of range"},
        {R"({"name":"x","flag":false,"count":1,"code":2147483648})", "code: integer out of range"},
        {R"({"name":"x","flag":false,"count":1,"bytes":-1})", "bytes: integer out of range"},
        {R"({"name":"x","flag":false,"count":1,"note":3})", "note: expected a string"},
        {R"({"name":"x","flag":false,"count":1,"id":"not-a-uuid"})", "id: not a UUID"},
        {R"({"name":"x","flag":false,"count":1,"colour":"Red"})", "colour: unknown value \"Red\""},
        {R"({"name":"x","flag":false,"count":1,"tags":["a",2]})", "tags[1]: expected a string"},
        {R"({"name":"x","flag":false,"count":1,"at":"1500"})", "at: expected a number"},
        {R"(["name"])", "expected an object"},
    };
    for (const Row& row : rows) {
        auto decoded = WireCoding::read<Sample>(row.text);
        // The error is only touched where there is one. The first check evaluates its message only
        // on failure, and the middle branch catches a text that should have been refused before
        // error() is called on a good result.
        if (*row.error == '\0')
            EXPECT_TRUE(decoded.has_value()) << row.text << ": " << decoded.error().what();
        else if (decoded)
            ADD_FAILURE() << row.text << " decoded";
        else
            EXPECT_STREQ(decoded.error().what(), row.error) << row.text;
    }
}

TEST(WireCoding, RoundTripsEveryField) {
    // The empty note must come back as present and empty, not as absent. The bytes value is
    // 9223372036854775808, which fits an unsigned 64-bit integer but not a signed one.
    Sample sample{.name = "이름", .note = "", .flag = true, .count = -7, .code = -1, .bytes = 1ULL << 63};
    sample.at = WireDate{1.5};
    sample.id = UUID::random();
    sample.colour = Colour::red;
    sample.tags = std::vector<std::string>{"a", "b"};
    // A failed read holds no Sample and so compares unequal, which lets one check cover both the
    // decoding and the content.
    EXPECT_EQ(WireCoding::read<Sample>(WireCoding::write(sample)), sample);
}

TEST(WireJSON, DecodesEachKindWithoutConvertingBetweenThem) {
    struct Row {
        const char* text;
        WireJSON expected;
    };
    // Each text is also the exact form expected back from writing, so it has no spaces and the
    // number 1.0 appears as 1.
    const Row rows[] = {
        {"1", WireJSON(1.0)},
        {"true", WireJSON(true)},
        {R"("1")", WireJSON("1")},
        {"null", WireJSON()},
        {"[]", WireJSON(WireJSON::Array{})},
        {"{}", WireJSON(WireJSON::Object{})},
        {R"({"a":[1,"x",null,{"b":false}]})",
         WireJSON(WireJSON::Object{
             {"a", WireJSON(WireJSON::Array{1.0, "x", nullptr, WireJSON(WireJSON::Object{{"b", false}})})}})},
    };
    for (const Row& row : rows) {
        auto decoded = WireCoding::read<WireJSON>(row.text);
        ASSERT_TRUE(decoded) << row.text;
        EXPECT_EQ(*decoded, row.expected) << row.text;
        EXPECT_EQ(WireCoding::write(*decoded), row.text);
    }
    // The kind is part of the value, so the number 1 and true differ. Numbers compare as doubles
    // do: both zeros are equal, and NaN is not equal even to itself.
    EXPECT_NE(WireJSON(1.0), WireJSON(true));
    EXPECT_EQ(WireJSON(0.0), WireJSON(-0.0));
    EXPECT_NE(WireJSON(std::nan("")), WireJSON(std::nan("")));
}

TEST(WireJSON, LooksUpOnlyTopLevelMembersAndStrings) {
    WireJSON object(WireJSON::Object{{"a", WireJSON("x")}});
    // The lookup gives a pointer, null when the key is not there, so the test must stop here
    // before the next line follows it.
    ASSERT_NE(object.subscript("a"), nullptr);
    EXPECT_EQ(*object.subscript("a")->stringValue(), "x");
    EXPECT_EQ(object.subscript("b"), nullptr);
    // The array holds the string "a" and the second value is that string itself. Neither counts as
    // a member called "a": only an object has members.
    for (const WireJSON& other :
         {WireJSON(WireJSON::Array{"a"}), WireJSON("a"), WireJSON(), WireJSON(WireJSON::Object{})})
        EXPECT_EQ(other.subscript("a"), nullptr);
    EXPECT_EQ(WireJSON(1.0).stringValue(), nullptr);
}

} // namespace
} // namespace vantle::WireCodingTests
