/*
 * Checks the messages a device sends: decoding, the error texts, encoding and the type names. The
 * table of JSON texts and expected messages serves two tests: one decodes the texts, the other
 * encodes the messages, decodes them again and hands what was written to a Python script. Texts in
 * the tables may hold placeholders for ids, so they go through json() before they are decoded or
 * compared.
 */
#include "PythonPeer.h"
#include "Wire/ClientMessage.h"

#include <gtest/gtest.h>
#include <set>

namespace vantle::ClientMessageTests {
namespace {

using Message = ClientMessage;
const UUID a = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
const UUID b = *UUID::parse("FFEEDDCC-BBAA-9988-7766-554433221100");
// The lower-case spelling of a, which itself is parsed from upper case, so the rows with $A show
// that decoding takes either form.
constexpr const char* A = "00112233-4455-6677-8899-aabbccddeeff";
constexpr const char* B = "FFEEDDCC-BBAA-9988-7766-554433221100";

// Fills in the ids: $A and $B give the constants above, and $U gives a in upper case, the form
// that encoding writes. Each search starts again at the front, and the loops end because no
// replacement contains a "$".
std::string json(std::string text) {
    for (std::string::size_type at; (at = text.find("$A")) != std::string::npos;)
        text.replace(at, 2, A);
    for (std::string::size_type at; (at = text.find("$B")) != std::string::npos;)
        text.replace(at, 2, B);
    for (std::string::size_type at; (at = text.find("$U")) != std::string::npos;)
        text.replace(at, 2, a.upper());
    return text;
}

Message::Decision decision(Message::Decision::Kind kind, std::map<std::string, std::string> answers = {}) {
    return {kind, std::move(answers)};
}

// A text with its placeholders, and the message it must decode to. The expected message is also
// the input of the round trip further down, so unless it is an Unknown it must be one that can be
// encoded and read back.
struct Decodes {
    const char* text;
    Message expected;
};

// One row per "type" text, and the fallbacks that must not fail.
const Decodes decodes[] = {
    {R"({"type":"auth","token":"t"})", {Message::Auth{"t"}}},
    {R"({"type":"focus","session":"$A"})", {Message::Focus{a}}},
    {R"({"type":"focus"})", {Message::Focus{}}},
    {R"({"type":"focus","session":null})", {Message::Focus{}}},
    {R"({"type":"workspace.add","path":"C:/a"})", {Message::AddWorkspace{"C:/a"}}},
    {R"({"type":"workspace.remove","workspace":"$A"})", {Message::RemoveWorkspace{a}}},
    {R"({"type":"session.add","workspace":"$A"})", {Message::AddSession{a}}},
    {R"({"type":"session.close","session":"$A"})", {Message::CloseSession{a}}},
    {R"({"type":"session.rename","session":"$A","title":"제목"})", {Message::RenameSession{a, "제목"}}},
    {R"({"type":"session.restart","session":"$A"})", {Message::RestartSession{a}}},
    {R"({"type":"session.send","session":"$A","text":"hi\n"})", {Message::Send{a, "hi\n"}}},
    {R"({"type":"session.interrupt","session":"$A"})", {Message::Interrupt{a}}},
    {R"({"type":"session.permissionMode","session":"$A","mode":"Plan?"})",
     {Message::SetPermissionMode{a, "Plan?"}}},
    {R"({"type":"session.trustFolder","session":"$A"})", {Message::TrustFolder{a}}},
    {R"({"type":"permission.answer","session":"$A","request":"$B","decision":"allow"})",
     {Message::Answer{a, b, decision(Message::Decision::Kind::allow)}}},
    {R"({"type":"permission.answer","session":"$A","request":"$B","decision":"deny","answers":7})",
     {Message::Answer{a, b, decision(Message::Decision::Kind::deny)}}},
    {R"({"type":"permission.answer","session":"$A","request":"$B","decision":"answers","answers":{"Q?":"Yes"}})",
     {Message::Answer{a, b, decision(Message::Decision::Kind::answers, {{"Q?", "Yes"}})}}},
    {R"({"type":"permission.answer","session":"$A","request":"$B","decision":"terminal"})",
     {Message::Answer{a, b, decision(Message::Decision::Kind::terminal)}}},
    {R"({"type":"permission.answer","session":"$A","request":"$B","decision":"Allow"})",
     {Message::Answer{a, b, decision(Message::Decision::Kind::terminal)}}},
    {R"({"type":"terminal.attach","session":"$A"})", {Message::TerminalAttach{a}}},
    {R"({"type":"terminal.detach","session":"$A"})", {Message::TerminalDetach{a}}},
    {R"({"type":"terminal.input","session":"$A","data":"Zm9vYmE="})", {Message::TerminalInput{a, "fooba"}}},
    {R"({"type":"terminal.input","session":"$A","data":""})", {Message::TerminalInput{a, ""}}},
    {R"({"type":"terminal.input","session":"$A","data":"AP8="})",
     {Message::TerminalInput{a, std::string("\0\xff", 2)}}},
    {R"({"type":"terminal.resize","session":"$A","cols":120,"rows":-1})",
     {Message::TerminalResize{a, 120, -1}}},
    {R"({"type":"files.list","request":"r1","path":"/"})", {Message::ListFiles{"r1", "/"}}},
    {R"({"type":"usage.refresh"})", {Message::RefreshUsage{}}},
    {R"({"type":"control.check"})", {Message::CheckControl{false}}},
    {R"({"type":"control.check","keep":true})", {Message::CheckControl{true}}},
    {R"({"type":"commands","workspace":"$A"})", {Message::Commands{a}}},
    {R"({"type":"node.rename","name":"PC"})", {Message::RenameNode{"PC"}}},
    {R"({"type":"ping","token":5})", {Message::Ping{}}},
    {R"({"type":"net.join","invite":"vantle1.x"})", {Message::Net{{NetCommand::Join{"vantle1.x"}}}}},
    {R"({"type":"net.leave"})", {Message::Net{{NetCommand::Leave{}}}}},
    {R"({"type":"net.control.start"})", {Message::Net{{NetCommand::StartControl{}}}}},
    {R"({"type":"net.control.start","scope":"internet","url":"https://x/"})",
     {Message::Net{{NetCommand::StartControl{"https://x/", WireNet::Scope::internet}}}}},
    {R"({"type":"net.control.start","scope":"Internet"})", {Message::Net{{NetCommand::StartControl{}}}}},
    {R"({"type":"net.control.stop"})", {Message::Net{{NetCommand::StopControl{}}}}},
    {R"({"type":"net.invite"})", {Message::Net{{NetCommand::Invite{}}}}},
    {R"({"type":"net.web.enable","cert":"c"})", {Message::Net{{NetCommand::EnableWeb{"c"}}}}},
    {R"({"type":"net.web.disable"})", {Message::Net{{NetCommand::DisableWeb{}}}}},
    {R"({"type":"net.login","invite":"i","email":"e@x","network":"n"})",
     {Message::Net{{NetCommand::Login{"i", "e@x", "n"}}}}},
    {R"({"type":"net.login","invite":"i","email":"e@x","network":"n","cert":"c"})",
     {Message::Net{{NetCommand::Login{"i", "e@x", "n", "c"}}}}},
    {R"({"type":"net.logout"})", {Message::Net{{NetCommand::Logout{}}}}},
    {R"({"type":"port.open","machine":"m","port":8080})", {Message::OpenPort{"m", 8080}}},
    {R"({"type":"port.open","machine":"m","port":0,"label":"web"})", {Message::OpenPort{"m", 0, "web"}}},
    {R"({"type":"port.close","id":"$A"})", {Message::ClosePort{a}}},
    {R"({"type":"ports.list","request":"r"})", {Message::ListPorts{"r"}}},
    {R"({"type":"shell.open","workspace":"$A"})", {Message::OpenShell{a}}},
    {R"({"type":"shell.open"})", {Message::OpenMachineShell{}}},
    {R"({"type":"shell.open","workspace":null})", {Message::OpenMachineShell{}}},
    {R"({"type":"shell.close","id":"$A"})", {Message::CloseShell{a}}},
    {R"({"type":"agent.focus","session":"$A"})", {Message::FocusAgent{a}}},
    {R"({"type":"agent.focus","session":"$A","agent":"g","toolUseID":"t"})",
     {Message::FocusAgent{a, "g", "t"}}},
    {R"({"type":"node.settings.get"})", {Message::GetNodeSettings{}}},
    {R"({"type":"node.settings.set"})", {Message::SetNodeSettings{}}},
    {R"({"type":"node.settings.set","settings":{"model":null,"allowShells":false}})",
     {Message::SetNodeSettings{{.model = "", .allowShells = false}}}},
    {R"({"type":"setup.run","action":"login"})", {Message::RunSetup{WireSetupAction::login}}},
    {R"({"type":"setup.run","action":"loginConsole"})", {Message::RunSetup{WireSetupAction::loginConsole}}},
    {R"({"type":"setup.run","action":"Login"})", {Message::Unknown{"setup.run"}}},
    {R"({"type":"presence","active":true})", {Message::Presence{true}}},
    {R"({"type":"PING"})", {Message::Unknown{"PING"}}},
    {R"({"type":"session.fly","session":7})", {Message::Unknown{"session.fly"}}},
};

// The fallback rows show where decoding is lenient. A decision it does not know, such as "Allow",
// becomes terminal and never allow; the scope "Internet" gives the default scope; "answers":7 is
// ignored when the decision is deny. An unknown type or setup action becomes an Unknown that holds
// the type text. Numbers are not checked for range: -1 rows and port 0 pass through.
TEST(ClientMessage, DecodesEveryKindAndItsFallbacks) {
    std::set<std::size_t> kinds;
    for (const Decodes& row : decodes) {
        auto decoded = Message::decode(json(row.text));
        // This has to end the test, since the lines below dereference the message.
        ASSERT_TRUE(decoded) << row.text << ": " << decoded.error().what();
        EXPECT_EQ(*decoded, row.expected) << row.text;
        kinds.insert(decoded->kind.index());
    }
    // The set keeps each variant index once, however many rows share it. A kind added to the
    // variant without a row in the table therefore fails here.
    EXPECT_EQ(kinds.size(), std::variant_size_v<Message::Kind>);
}

// The error starts with the path of the key, with dots for nested ones, as in "answers.q". Keys
// are checked in a fixed order: terminal.input reports bad data although its session is missing
// too, and names the session only once the data is good. Base64 must be exact, so a line break, a
// foreign character or missing padding is refused.
TEST(ClientMessage, FailsOnTheFirstBadKey) {
    // A null error means that the row must fail but its text is not compared. The last row uses
    // it: its JSON breaks off before the closing brace, so the failure comes from parsing and not
    // from a key.
    const std::pair<const char*, const char*> rows[] = {
        {R"([])", "expected an object"},
        {R"({"token":"t"})", "type: missing"},
        {R"({"type":3})", "type: expected a string"},
        {R"({"type":"auth"})", "token: missing"},
        {R"({"type":"auth","token":null})", "token: null where a value is required"},
        {R"({"type":"focus","session":"nope"})", "session: not a UUID"},
        {R"({"type":"session.rename","session":"$A","title":1})", "title: expected a string"},
        {R"({"type":"permission.answer","session":"$A","request":"$B","decision":"answers"})",
         "answers: missing"},
        {R"({"type":"permission.answer","session":"$A","request":"$B","decision":"answers","answers":{"q":1}})",
         "answers.q: expected a string"},
        {R"({"type":"permission.answer","session":"$A","decision":"allow"})", "request: missing"},
        {R"({"type":"terminal.input","data":"Zm9v\nYmE="})", "data: base64가 아님"},
        {R"({"type":"terminal.input","data":"Zm9v!"})", "data: base64가 아님"},
        {R"({"type":"terminal.input","data":"Zm9vYmE"})", "data: base64가 아님"},
        {R"({"type":"terminal.input","data":"Zm9v"})", "session: missing"},
        {R"({"type":"terminal.resize","session":"$A","cols":"80","rows":24})", "cols: expected an integer"},
        {R"({"type":"control.check","keep":"yes"})", "keep: expected a boolean"},
        {R"({"type":"net.control.start","scope":1})", "scope: expected a string"},
        {R"({"type":"port.open","machine":"m","port":1.5})", "port: expected an integer"},
        {R"({"type":"setup.run"})", "action: missing"},
        {R"({"type":"node.settings.set","settings":{"effort":3}})", "settings.effort: expected a string"},
        {R"({"type":"presence","active":1})", "active: expected a boolean"},
        {R"({"type":"ping")", nullptr},
    };
    for (const auto& [text, error] : rows) {
        auto decoded = Message::decode(json(text));
        ASSERT_FALSE(decoded) << text;
        if (error != nullptr) {
            // Both sides are C strings, so they need a comparison by content; EXPECT_EQ would
            // compare the pointers.
            EXPECT_STREQ(decoded.error().what(), error) << text;
        }
    }
}

// What a device writes reads back as the same message, and Python's json reader finds it canonical.
TEST(ClientMessage, EncodesWhatItDecodes) {
    // Collects one message per line, so the Python script runs once for the whole table and not
    // once per row.
    std::string written;
    for (const Decodes& row : decodes) {
        // An Unknown keeps nothing but the type text. The row with "session":7 expects just
        // Unknown{"session.fly"}, so there is no full message to write back.
        if (std::holds_alternative<Message::Unknown>(row.expected.kind))
            continue;
        // Starts from the expected message and not from the row's text, because several texts can
        // mean one message: "focus" without a session and with a null one both give Focus{}, and
        // only one of them can be the written form.
        auto again = Message::decode(row.expected.encoded());
        ASSERT_TRUE(again) << row.expected.encoded();
        EXPECT_EQ(*again, row.expected) << row.expected.encoded();
        written += row.expected.encoded() + "\n";
    }
    // The script's exit code is the verdict; its output is printed only when the check fails.
    auto output = test::runPythonPeer("check_canonical.py", written);
    EXPECT_EQ(output.exitCode, 0) << output.standardOutput << output.standardError;
}

// Pins down the forms where encoding has a choice. Defaults that decoding would fill in are still
// written, such as "keep":false and "scope":"local", while an absent session or workspace leaves
// no key. Ids come out in upper case, keys in alphabetical order, and the slash in "a/b" is not
// escaped. A cleared model is written as "", although a null is read as the same thing.
TEST(ClientMessage, EncodesTheDeviceSideForms) {
    const std::pair<Message, const char*> rows[] = {
        {{Message::CheckControl{false}}, R"({"keep":false,"type":"control.check"})"},
        {{Message::Focus{}}, R"({"type":"focus"})"},
        {{Message::OpenMachineShell{}}, R"({"type":"shell.open"})"},
        {{Message::Net{{NetCommand::StartControl{}}}}, R"({"scope":"local","type":"net.control.start"})"},
        {{Message::TerminalInput{a, "fooba"}},
         R"({"data":"Zm9vYmE=","session":"$U","type":"terminal.input"})"},
        {{Message::Answer{a, b, decision(Message::Decision::Kind::answers, {{"q", "a/b"}})}},
         R"({"answers":{"q":"a/b"},"decision":"answers","request":"$B","session":"$U","type":"permission.answer"})"},
        {{Message::SetNodeSettings{{.model = ""}}},
         R"({"settings":{"model":""},"type":"node.settings.set"})"},
    };
    for (const auto& [message, text] : rows)
        EXPECT_EQ(message.encoded(), json(text));
}

// The type is not always tied to one alternative. A Net takes its name from the command inside it,
// an Unknown gives back the text it holds, and OpenMachineShell shares "shell.open" with
// OpenShell, where only the workspace key tells them apart. An Answer with no fields filled in
// still knows its type.
TEST(ClientMessage, NamesItsType) {
    EXPECT_EQ(Message{Message::OpenMachineShell{}}.type(), "shell.open");
    EXPECT_EQ(Message{Message::Net{{NetCommand::Logout{}}}}.type(), "net.logout");
    EXPECT_EQ(Message{Message::Unknown{"x.y"}}.type(), "x.y");
    EXPECT_EQ(Message{Message::Answer{}}.type(), "permission.answer");
}

} // namespace
} // namespace vantle::ClientMessageTests
