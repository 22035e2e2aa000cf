#pragma once

#include "Wire/NetCommand.h"
#include "Wire/WireNodeSettingsChange.h"
#include "Wire/WireSetupAction.h"

#include <expected>
#include <map>
#include <variant>

namespace vantle {

// What a device says to the node: one JSON object per WebSocket text frame, whose "type"
// names the kind and whose other keys carry the kind's payload. A type that no kind has
// reads as Unknown, which the node ignores, so that newer devices do not break older nodes.
struct ClientMessage {
    // The answer to a held permission request.
    struct Decision {
        enum class Kind { answers, allow, deny, terminal };
        Kind kind = Kind::terminal;
        // For answers: each question with the answer the user chose.
        std::map<std::string, std::string> answers{};
        bool operator==(const Decision&) const = default;
    };

    struct Auth {
        static constexpr std::string_view type = "auth";
        std::string token{};
        bool operator==(const Auth&) const = default;
        VANTLE_WIRE_FIELDS(Auth, token)
    };
    // The session the device looks at; none when absent.
    struct Focus {
        static constexpr std::string_view type = "focus";
        std::optional<UUID> session{};
        bool operator==(const Focus&) const = default;
        VANTLE_WIRE_FIELDS(Focus, session)
    };
    struct AddWorkspace {
        static constexpr std::string_view type = "workspace.add";
        std::string path{};
        bool operator==(const AddWorkspace&) const = default;
        VANTLE_WIRE_FIELDS(AddWorkspace, path)
    };
    struct RemoveWorkspace {
        static constexpr std::string_view type = "workspace.remove";
        UUID workspace{};
        bool operator==(const RemoveWorkspace&) const = default;
        VANTLE_WIRE_FIELDS(RemoveWorkspace, workspace)
    };
    struct AddSession {
        static constexpr std::string_view type = "session.add";
        UUID workspace{};
        bool operator==(const AddSession&) const = default;
        VANTLE_WIRE_FIELDS(AddSession, workspace)
    };
    struct CloseSession {
        static constexpr std::string_view type = "session.close";
        UUID session{};
        bool operator==(const CloseSession&) const = default;
        VANTLE_WIRE_FIELDS(CloseSession, session)
    };
    struct RenameSession {
        static constexpr std::string_view type = "session.rename";
        UUID session{};
        std::string title{};
        bool operator==(const RenameSession&) const = default;
        VANTLE_WIRE_FIELDS(RenameSession, session, title)
    };
    struct RestartSession {
        static constexpr std::string_view type = "session.restart";
        UUID session{};
        bool operator==(const RestartSession&) const = default;
        VANTLE_WIRE_FIELDS(RestartSession, session)
    };
    // A prompt typed into a session.
    struct Send {
        static constexpr std::string_view type = "session.send";
        UUID session{};
        std::string text{};
        bool operator==(const Send&) const = default;
        VANTLE_WIRE_FIELDS(Send, session, text)
    };
    struct Interrupt {
        static constexpr std::string_view type = "session.interrupt";
        UUID session{};
        bool operator==(const Interrupt&) const = default;
        VANTLE_WIRE_FIELDS(Interrupt, session)
    };
    // mode is a permission mode's raw text, not checked here.
    struct SetPermissionMode {
        static constexpr std::string_view type = "session.permissionMode";
        UUID session{};
        std::string mode{};
        bool operator==(const SetPermissionMode&) const = default;
        VANTLE_WIRE_FIELDS(SetPermissionMode, session, mode)
    };
    struct TrustFolder {
        static constexpr std::string_view type = "session.trustFolder";
        UUID session{};
        bool operator==(const TrustFolder&) const = default;
        VANTLE_WIRE_FIELDS(TrustFolder, session)
    };
    // The answer to the held permission request named request (a WirePermission's id).
    struct Answer {
        static constexpr std::string_view type = "permission.answer";
        UUID session{};
        UUID request{};
        Decision decision{};
        bool operator==(const Answer&) const = default;
        nlohmann::json wireEncode() const;
        static Answer wireDecode(const nlohmann::json& json);
    };
    struct TerminalAttach {
        static constexpr std::string_view type = "terminal.attach";
        UUID session{};
        bool operator==(const TerminalAttach&) const = default;
        VANTLE_WIRE_FIELDS(TerminalAttach, session)
    };
    struct TerminalDetach {
        static constexpr std::string_view type = "terminal.detach";
        UUID session{};
        bool operator==(const TerminalDetach&) const = default;
        VANTLE_WIRE_FIELDS(TerminalDetach, session)
    };
    // Bytes for a terminal; in JSON standard base64 with padding, read before session.
    // A binary frame from a device gives the same message.
    struct TerminalInput {
        static constexpr std::string_view type = "terminal.input";
        UUID session{};
        std::string data{};
        bool operator==(const TerminalInput&) const = default;
        nlohmann::json wireEncode() const;
        static TerminalInput wireDecode(const nlohmann::json& json);
    };
    // Sizes as sent; the node limits them.
    struct TerminalResize {
        static constexpr std::string_view type = "terminal.resize";
        UUID session{};
        std::int64_t cols = 0;
        std::int64_t rows = 0;
        bool operator==(const TerminalResize&) const = default;
        VANTLE_WIRE_FIELDS(TerminalResize, session, cols, rows)
    };
    // request is the device's own tag, carried back in the "files" reply.
    struct ListFiles {
        static constexpr std::string_view type = "files.list";
        std::string request{};
        std::string path{};
        bool operator==(const ListFiles&) const = default;
        VANTLE_WIRE_FIELDS(ListFiles, request, path)
    };
    // keep is false when absent.
    struct CheckControl {
        static constexpr std::string_view type = "control.check";
        bool keep = false;
        bool operator==(const CheckControl&) const = default;
        VANTLE_WIRE_FIELDS(CheckControl, keep)
        static CheckControl wireDecode(const nlohmann::json& json);
    };
    // Asks for a workspace's slash-command suggestions.
    struct Commands {
        static constexpr std::string_view type = "commands";
        UUID workspace{};
        bool operator==(const Commands&) const = default;
        VANTLE_WIRE_FIELDS(Commands, workspace)
    };
    struct RenameNode {
        static constexpr std::string_view type = "node.rename";
        std::string name{};
        bool operator==(const RenameNode&) const = default;
        VANTLE_WIRE_FIELDS(RenameNode, name)
    };
    // A device-network operation: the "net." kinds.
    struct Net {
        NetCommand command;
        bool operator==(const Net&) const = default;
    };
    // port as sent; the node checks its range.
    struct OpenPort {
        static constexpr std::string_view type = "port.open";
        std::string machine{};
        std::int64_t port = 0;
        std::optional<std::string> label{};
        bool operator==(const OpenPort&) const = default;
        VANTLE_WIRE_FIELDS(OpenPort, machine, port, label)
    };
    struct ClosePort {
        static constexpr std::string_view type = "port.close";
        UUID id{};
        bool operator==(const ClosePort&) const = default;
        VANTLE_WIRE_FIELDS(ClosePort, id)
    };
    // request comes back in the "listening" reply.
    struct ListPorts {
        static constexpr std::string_view type = "ports.list";
        std::string request{};
        bool operator==(const ListPorts&) const = default;
        VANTLE_WIRE_FIELDS(ListPorts, request)
    };
    // "shell.open" with a workspace: a shell in the workspace's folder.
    struct OpenShell {
        static constexpr std::string_view type = "shell.open";
        UUID workspace{};
        bool operator==(const OpenShell&) const = default;
        VANTLE_WIRE_FIELDS(OpenShell, workspace)
    };
    struct CloseShell {
        static constexpr std::string_view type = "shell.close";
        UUID id{};
        bool operator==(const CloseShell&) const = default;
        VANTLE_WIRE_FIELDS(CloseShell, id)
    };
    // Follows the chat of one sub-agent of a session.
    struct FocusAgent {
        static constexpr std::string_view type = "agent.focus";
        UUID session{};
        std::optional<std::string> agent{};
        std::optional<std::string> toolUseID{};
        bool operator==(const FocusAgent&) const = default;
        VANTLE_WIRE_FIELDS(FocusAgent, session, agent, toolUseID)
    };
    // Without "settings", a change that changes nothing.
    struct SetNodeSettings {
        static constexpr std::string_view type = "node.settings.set";
        WireNodeSettingsChange settings{};
        bool operator==(const SetNodeSettings&) const = default;
        VANTLE_WIRE_FIELDS(SetNodeSettings, settings)
        static SetNodeSettings wireDecode(const nlohmann::json& json);
    };
    // An action that is none of WireSetupAction's reads as Unknown "setup.run".
    struct RunSetup {
        static constexpr std::string_view type = "setup.run";
        WireSetupAction action = WireSetupAction::install;
        bool operator==(const RunSetup&) const = default;
        VANTLE_WIRE_FIELDS(RunSetup, action)
    };
    // Whether the device's user is present.
    struct Presence {
        static constexpr std::string_view type = "presence";
        bool active = false;
        bool operator==(const Presence&) const = default;
        VANTLE_WIRE_FIELDS(Presence, active)
    };
    // A type no kind has (or a setup action no one knows), kept as sent; the node ignores it.
    struct Unknown {
        std::string type{};
        bool operator==(const Unknown&) const = default;
    };
    struct RefreshUsage {
        static constexpr std::string_view type = "usage.refresh";
        bool operator==(const RefreshUsage&) const = default;
        VANTLE_WIRE_FIELDS(RefreshUsage)
    };
    struct Ping {
        static constexpr std::string_view type = "ping";
        bool operator==(const Ping&) const = default;
        VANTLE_WIRE_FIELDS(Ping)
    };
    // "shell.open" without a workspace: a shell on the machine itself.
    struct OpenMachineShell {
        static constexpr std::string_view type = "shell.open";
        bool operator==(const OpenMachineShell&) const = default;
        VANTLE_WIRE_FIELDS(OpenMachineShell)
    };
    struct GetNodeSettings {
        static constexpr std::string_view type = "node.settings.get";
        bool operator==(const GetNodeSettings&) const = default;
        VANTLE_WIRE_FIELDS(GetNodeSettings)
    };

    using Kind = std::variant<Auth, Focus, AddWorkspace, RemoveWorkspace, AddSession, CloseSession,
                              RenameSession, RestartSession, Send, Interrupt, SetPermissionMode, TrustFolder,
                              Answer, TerminalAttach, TerminalDetach, TerminalInput, TerminalResize,
                              ListFiles, CheckControl, Commands, RenameNode, Net, OpenPort, ClosePort,
                              ListPorts, OpenShell, CloseShell, FocusAgent, SetNodeSettings, RunSetup,
                              Presence, Unknown, RefreshUsage, Ping, OpenMachineShell, GetNodeSettings>;

    Kind kind;

    // The "type" text: the command's for Net, the text sent for Unknown.
    std::string_view type() const;

    // Reads one message; fails (nothing partial) when the value is no object, "type" is
    // missing or no string, or a key of the kind is missing, null or of the wrong type.
    static std::expected<ClientMessage, WireDecodingError> decode(std::string_view text);

    // The device side: what a device sends for this message.
    nlohmann::json encode() const;
    std::string encoded() const;

    bool operator==(const ClientMessage&) const = default;
};

} // namespace vantle
