#pragma once

#include "Wire/WireCoding.h"

#include <expected>
#include <unordered_map>
#include <variant>

// What the two message envelopes share: each kind is a struct that names its "type" text
// (`static constexpr std::string_view type`) and codes its payload keys beside "type" at the
// top level of one JSON object.
namespace vantle::WireEnvelope {

using JSON = nlohmann::json;

template <class Kind>
concept NamesItsType = std::same_as<decltype(Kind::type), const std::string_view>;

template <class Envelope>
using Decoders = std::unordered_map<std::string_view, Envelope (*)(const JSON&)>;

template <class Envelope, class Kind, class Wrap>
Envelope decodeAs(const JSON& json) {
    return Wrap{}(WireCoding::decode<Kind>(json));
}

template <class Envelope, class Kind, class Wrap>
void addDecoder(Decoders<Envelope>& decoders) {
    if constexpr (NamesItsType<Kind>)
        decoders[Kind::type] = &decodeAs<Envelope, Kind, Wrap>;
}

// A plain function per kind rather than lambdas in a pack expansion: clang 16 crashes on
// the nested generic lambdas.
template <class Envelope, class Variant, class Wrap>
struct DecoderTable;

template <class Envelope, class... Kinds, class Wrap>
struct DecoderTable<Envelope, std::variant<Kinds...>, Wrap> {
    static void add(Decoders<Envelope>& decoders) { (addDecoder<Envelope, Kinds, Wrap>(decoders), ...); }
};

// Adds, for each kind of Variant that names its type, a decoder that reads the kind's keys
// and makes an Envelope of it with wrap (a stateless function object).
template <class Envelope, class Variant, class Wrap>
void addDecoders(Decoders<Envelope>& decoders) {
    DecoderTable<Envelope, Variant, Wrap>::add(decoders);
}

// The "type" text of a message object; fails when the value is no object or has no string "type".
const std::string& typeOf(const JSON& json);

// Reads one message: the decoder of its "type", or Envelope::Unknown for a type without one.
template <class Envelope>
std::expected<Envelope, WireDecodingError> decode(const JSON& json, const Decoders<Envelope>& decoders) {
    try {
        const std::string& type = typeOf(json);
        auto decoder = decoders.find(type);
        if (decoder == decoders.end())
            return Envelope{typename Envelope::Unknown{type}};
        return decoder->second(json);
    } catch (const WireDecodingError& error) {
        return std::unexpected(error);
    }
}

template <class Envelope>
std::expected<Envelope, WireDecodingError> decode(std::string_view text, const Decoders<Envelope>& decoders) {
    auto json = JSONText::parse(text);
    if (!json)
        return std::unexpected(WireDecodingError("", json.error().message));
    return decode(*json, decoders);
}

// The kind's payload keys with "type" beside them.
template <class Kind>
JSON encode(const Kind& kind, std::string_view type) {
    JSON object = WireCoding::encode(kind);
    object["type"] = type;
    return object;
}

} // namespace vantle::WireEnvelope
