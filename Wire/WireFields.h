#pragma once

#include <string_view>
#include <tuple>

// A wire record names its fields once, in declaration (and reading) order:
//
//     struct WireShell {
//         UUID id;
//         std::string title;
//         VANTLE_WIRE_FIELDS(WireShell, id, title)
//     };
//
// and WireCoding applies the protocol's coding rules to every record alike: the key is
// the field's name, an absent optional is left out, a missing or null optional reads as
// absent, a missing required key fails.

namespace vantle::WireCoding {

template <class Record, class Member>
struct Field {
    std::string_view key;
    Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
    return {key, member};
}

} // namespace vantle::WireCoding

// Applies a macro to each argument; the nested expansions allow up to 64 of them.
#define VANTLE_WIRE_PARENS ()
#define VANTLE_WIRE_EXPAND(...)                                                                              \
    VANTLE_WIRE_EXPAND3(VANTLE_WIRE_EXPAND3(VANTLE_WIRE_EXPAND3(VANTLE_WIRE_EXPAND3(__VA_ARGS__))))
#define VANTLE_WIRE_EXPAND3(...)                                                                             \
    VANTLE_WIRE_EXPAND2(VANTLE_WIRE_EXPAND2(VANTLE_WIRE_EXPAND2(VANTLE_WIRE_EXPAND2(__VA_ARGS__))))
#define VANTLE_WIRE_EXPAND2(...)                                                                             \
    VANTLE_WIRE_EXPAND1(VANTLE_WIRE_EXPAND1(VANTLE_WIRE_EXPAND1(VANTLE_WIRE_EXPAND1(__VA_ARGS__))))
#define VANTLE_WIRE_EXPAND1(...) __VA_ARGS__
#define VANTLE_WIRE_FOR_EACH(macro, ...)                                                                     \
    __VA_OPT__(VANTLE_WIRE_EXPAND(VANTLE_WIRE_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define VANTLE_WIRE_FOR_EACH_STEP(macro, first, ...)                                                         \
    macro(first) __VA_OPT__(VANTLE_WIRE_FOR_EACH_AGAIN VANTLE_WIRE_PARENS(macro, __VA_ARGS__))
#define VANTLE_WIRE_FOR_EACH_AGAIN() VANTLE_WIRE_FOR_EACH_STEP

#define VANTLE_WIRE_FIELD(name) ::vantle::WireCoding::field(#name, &Self::name),
#define VANTLE_WIRE_FIELDS(Type, ...)                                                                        \
    static constexpr auto wireFields() {                                                                     \
        using Self [[maybe_unused]] = Type;                                                                  \
        return std::tuple{VANTLE_WIRE_FOR_EACH(VANTLE_WIRE_FIELD, __VA_ARGS__)};                             \
    }
