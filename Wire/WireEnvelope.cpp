/*
 * Extracts the text by which a message's decoder is chosen, throwing WireDecodingError when it
 * cannot.
 */
#include "Wire/WireEnvelope.h"

namespace vantle::WireEnvelope {

const std::string& typeOf(const JSON& json) {
    WireCoding::requireObject(json);
    const JSON* type = WireCoding::member(json, "type");
    if (type == nullptr)
        throw WireDecodingError("type", "missing");
    if (!type->is_string())
        throw WireDecodingError("type", "expected a string");
    // The reference points into json, so it must not outlive it.
    return type->get_ref<const std::string&>();
}

} // namespace vantle::WireEnvelope
