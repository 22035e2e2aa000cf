/*
 * Translates messages between JSON text and the ClientMessage variant. Reading goes through one
 * table that maps a "type" text to a decoder, filled from the message kinds and the network
 * commands and then adjusted for two types that need their own logic. Writing visits the variant
 * and puts the kind's type beside its payload. Kinds whose JSON differs from their plain fields
 * have their own wireEncode or wireDecode at the end.
 */
#include "Wire/ClientMessage.h"

#include "Platform/Base64.h"
#include "Wire/WireEnvelope.h"

namespace vantle {

using JSON = nlohmann::json;

namespace {

struct AsClientMessage {
    template <class Kind>
    ClientMessage operator()(Kind kind) const {
        return ClientMessage{std::move(kind)};
    }
};

// Network commands are wrapped twice, in NetCommand and then in Net, so that they share the table
// with the other kinds.
struct AsNetMessage {
    template <class Command>
    ClientMessage operator()(Command command) const {
        return ClientMessage{ClientMessage::Net{NetCommand{std::move(command)}}};
    }
};

// Two kinds share the type "shell.open", and only the presence of a workspace tells them apart.
ClientMessage openShell(const JSON& json) {
    if (auto workspace = WireCoding::optional<UUID>(json, "workspace"))
        return ClientMessage{ClientMessage::OpenShell{*workspace}};
    return ClientMessage{ClientMessage::OpenMachineShell{}};
}

ClientMessage runSetup(const JSON& json) {
    auto action =
        WireCoding::fromRawValue<WireSetupAction>(WireCoding::required<std::string>(json, "action"));
    // An unknown action still gives a message, whereas a missing one fails in the required read
    // above.
    if (!action)
        return ClientMessage{ClientMessage::Unknown{std::string(ClientMessage::RunSetup::type)}};
    return ClientMessage{ClientMessage::RunSetup{*action}};
}

const WireEnvelope::Decoders<ClientMessage>& decoders() {
    // Built once, on the first call, and shared by all later ones; the language makes this
    // initialization thread-safe.
    static const auto table = [] {
        WireEnvelope::Decoders<ClientMessage> table;
        WireEnvelope::addDecoders<ClientMessage, ClientMessage::Kind, AsClientMessage>(table);
        WireEnvelope::addDecoders<ClientMessage, NetCommand::Kind, AsNetMessage>(table);
        // Assigned after the generated decoders so that these replace whatever is registered under
        // the same type. Filling the table in another order could bring back a decoder that cannot
        // tell the two shell kinds apart.
        table[ClientMessage::OpenShell::type] = openShell;
        table[ClientMessage::RunSetup::type] = runSetup;
        return table;
    }();
    return table;
}

} // namespace

std::string_view ClientMessage::type() const {
    return std::visit(
        [](const auto& message) -> std::string_view {
            using Kind = std::remove_cvref_t<decltype(message)>;
            // For Unknown the view points into this message's own string, so it must not be used
            // after the message is gone or changed.
            if constexpr (std::is_same_v<Kind, Unknown>)
                return message.type;
            else if constexpr (std::is_same_v<Kind, Net>)
                return message.command.type();
            else
                return Kind::type;
        },
        kind);
}

std::expected<ClientMessage, WireDecodingError> ClientMessage::decode(std::string_view text) {
    return WireEnvelope::decode(text, decoders());
}

JSON ClientMessage::encode() const {
    return std::visit(
        [&](const auto& message) {
            using Kind = std::remove_cvref_t<decltype(message)>;
            if constexpr (std::is_same_v<Kind, Unknown>)
                return JSON{{"type", message.type}};
            else if constexpr (std::is_same_v<Kind, Net>)
                return std::visit([&](const auto& command) { return WireEnvelope::encode(command, type()); },
                                  message.command.kind);
            else
                return WireEnvelope::encode(message, Kind::type);
        },
        kind);
}

std::string ClientMessage::encoded() const {
    return JSONText::write(encode());
}

JSON ClientMessage::Answer::wireEncode() const {
    // Indexed by the enum's value, so the order must match Decision::Kind: deny is 2 and picks
    // "deny". Reordering the enum alone would send wrong decisions.
    constexpr std::string_view texts[] = {"answers", "allow", "deny", "terminal"};
    JSON object{{"session", session.upper()},
                {"request", request.upper()},
                {"decision", texts[std::to_underlying(decision.kind)]}};
    if (decision.kind == Decision::Kind::answers)
        object["answers"] = WireCoding::encode(decision.answers);
    return object;
}

ClientMessage::Answer ClientMessage::Answer::wireDecode(const JSON& json) {
    // The decision starts as terminal, and a text that matches no branch leaves it so. An unknown
    // decision is therefore never read as allow.
    Answer answer;
    const std::string decision = WireCoding::required<std::string>(json, "decision");
    if (decision == "allow") {
        answer.decision.kind = Decision::Kind::allow;
    } else if (decision == "deny") {
        answer.decision.kind = Decision::Kind::deny;
    } else if (decision == "answers") {
        answer.decision.kind = Decision::Kind::answers;
        // Required only for this decision; the other decisions ignore an "answers" key.
        answer.decision.answers = WireCoding::required<std::map<std::string, std::string>>(json, "answers");
    }
    answer.session = WireCoding::required<UUID>(json, "session");
    answer.request = WireCoding::required<UUID>(json, "request");
    return answer;
}

JSON ClientMessage::TerminalInput::wireEncode() const {
    return JSON{{"session", session.upper()}, {"data", Base64::encode(data)}};
}

ClientMessage::TerminalInput ClientMessage::TerminalInput::wireDecode(const JSON& json) {
    std::optional<std::string> bytes = Base64::decode(WireCoding::required<std::string>(json, "data"));
    // Text that is not base64 rejects the whole message under the key "data", even when the
    // session is faulty too, since the session is read later.
    if (!bytes)
        throw WireDecodingError("data", "base64가 아님");
    return TerminalInput{WireCoding::required<UUID>(json, "session"), std::move(*bytes)};
}

ClientMessage::CheckControl ClientMessage::CheckControl::wireDecode(const JSON& json) {
    return CheckControl{WireCoding::optional<bool>(json, "keep").value_or(false)};
}

ClientMessage::SetNodeSettings ClientMessage::SetNodeSettings::wireDecode(const JSON& json) {
    // Missing settings become a default change here instead of an error.
    return SetNodeSettings{
        WireCoding::optional<WireNodeSettingsChange>(json, "settings").value_or(WireNodeSettingsChange{})};
}

} // namespace vantle
