/*
 * Turns a command's words into one POST to the running node's admin API, and the JSON answer into
 * the text shown to the user. run picks the handler by the first argument; the handler checks its
 * own arguments before anything is sent, and request carries the call. A failure at either step
 * comes back as the error of the Result. Once the node has answered with success, join, control
 * and rename count as done even if the answer cannot be read, while invite fails, since the code
 * is what the user asked for.
 */
#include "VantleNodeKit/CommandLine/NetCommandLine.h"

#include "Platform/JSONText.h"
#include "Platform/Try.h"
#include "VantleNodeKit/CommandLine/AdminClient.h"
#include "VantleNodeKit/CommandLine/CommandDispatcher.h"
#include "VantleNodeKit/Net/NodeIdentity.h"
#include "Wire/WireNetInvite.h"

#include <algorithm>
#include <memory>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace vantle {

namespace {

using Result = NetCommandLine::Result;

// The host and port of a web address ("http://host:port/..."), as far as it has them.
struct WebAddress {
    std::optional<std::string> host;
    std::optional<long long> port;

    static WebAddress of(std::string_view url) {
        const auto schemeEnd = url.find("://");
        if (schemeEnd == std::string_view::npos || schemeEnd == 0)
            return {};
        std::string_view authority = url.substr(schemeEnd + 3);
        // With no path, query or fragment the search gives npos, and substr then keeps the whole
        // rest.
        authority = authority.substr(0, authority.find_first_of("/?#"));
        if (const auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);

        std::string_view host = authority;
        std::string_view port;
        // Brackets are looked at before colons, because an IPv6 host has colons of its own that
        // would be taken for the port's.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return {};
            host = authority.substr(1, close - 1);
            if (authority.substr(close + 1).starts_with(':'))
                port = authority.substr(close + 2);
        } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        WebAddress address;
        if (!host.empty())
            address.host = std::string(host);
        // A port that is empty or not all digits is left out, and the host is still reported.
        if (!port.empty() && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
            address.port = CommandDispatcher::integer(port);
        return address;
    }
};

// The arguments' first one that is no flag nor a flag's value.
std::optional<std::string> firstPositional(const NetCommandLine::Arguments& arguments) {
    // The arguments are passed whole, command word included, so join and rename both rely on
    // positional to leave that word out.
    const auto found = AdminClient::positional(arguments);
    return found.empty() ? std::nullopt : std::optional(found.front());
}

// The admin request under the common rules, the body of a 200 answer or the failure's text.
std::expected<std::string, Failure> request(const std::string& action, const nlohmann::json& body,
                                            const std::filesystem::path& dataDirectory,
                                            std::optional<long long> givenPort) {
    const AdminClient::Request request{"POST", "/api/admin/" + action, JSONText::write(body),
                                       NetCommandLine::timeoutSeconds};
    auto answer = AdminClient::send(request, givenPort, dataDirectory);
    if (!answer)
        return std::unexpected(Failure{answer.error()});
    return std::move(*answer);
}

Result join(const NetCommandLine::Arguments& arguments, const std::filesystem::path& dataDirectory,
            std::optional<long long> port) {
    const auto code = firstPositional(arguments);
    if (!code)
        return std::unexpected(Failure{std::string(NetCommandLine::codeNeeded)});
    // A failed request leaves the function here with its error, so the lines below run only after
    // the node accepted the invite.
    const auto answer = VANTLE_TRY(request("net/join", {{"invite", *code}}, dataDirectory, port));
    // The join happened whatever the answer says about it; an unreadable one only hides the name.
    const auto net = WireCoding::read<WireNet>(answer);
    const std::string name = net && net->name ? *net->name : "?";
    return "기기 네트워크에 들어왔어요. 이 기기 이름: " + name;
}

Result invite(const std::filesystem::path& dataDirectory, std::optional<long long> port) {
    const auto answer = VANTLE_TRY(request("net/invite", nlohmann::json::object(), dataDirectory, port));
    const auto invite = WireCoding::read<WireNetInvite>(answer);
    if (!invite)
        return std::unexpected(Failure{std::string(NetCommandLine::unreadableInvite)});
    return "초대 코드: " + invite->code + "\n" + NetCommandLine::expiry(invite->expiresAt) +
           "까지 한 번 쓸 수 있어요. 들어올 기기에서 vantle-node join <초대 코드>를 실행하세요.";
}

Result control(const NetCommandLine::Arguments& arguments, const std::filesystem::path& dataDirectory,
               std::optional<long long> port) {
    // "start" must directly follow "control": flags placed before it, as in "control --internet
    // start", are refused.
    if (arguments.size() < 2 || arguments[1] != "start")
        return std::unexpected(Failure{std::string(NetCommandLine::unknownCommand)});
    nlohmann::json body = nlohmann::json::object();
    if (const auto url = CommandDispatcher::option("--url", arguments))
        body["url"] = *url;
    // Without the flag the body has no scope at all, which leaves the choice to the node.
    if (std::ranges::find(arguments, "--internet") != arguments.end())
        body["scope"] = "internet";
    const auto answer = VANTLE_TRY(request("net/control", body, dataDirectory, port));
    const auto net = WireCoding::read<WireNet>(answer);
    // An unreadable answer passes on no control, and the text then shows "?" for the address
    // instead of reporting a failure.
    return NetCommandLine::controlStarted(net ? net->control : std::nullopt);
}

Result rename(const NetCommandLine::Arguments& arguments, const std::filesystem::path& dataDirectory,
              std::optional<long long> port) {
    std::string name;
    // Words typed without quotes are joined by single spaces, so rename Lab PC and rename "Lab PC"
    // send the same name.
    for (const std::string& word : AdminClient::positional(arguments))
        name += (name.empty() ? "" : " ") + word;
    if (!NodeIdentity::validName(name))
        return std::unexpected(Failure{std::string(NetCommandLine::nameNeeded)});
    // Sent as typed: the node trims it itself, by the same rule.
    VANTLE_TRY(request("rename", {{"name", name}}, dataDirectory, port));
    return "이 기기 이름을 '" + name + "'(으)로 바꿨어요. 다른 기기 화면에는 1분 안에 보여요.";
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

} // namespace

Result NetCommandLine::run(const Arguments& arguments, const std::filesystem::path& dataDirectory,
                           std::optional<long long> port) {
    // No arguments give an empty command, which matches no branch and ends in unknownCommand.
    const std::string_view command = arguments.empty() ? "" : std::string_view(arguments[0]);
    if (command == "join")
        return join(arguments, dataDirectory, port);
    if (command == "invite")
        return invite(dataDirectory, port);
    if (command == "control")
        return control(arguments, dataDirectory, port);
    if (command == "rename")
        return rename(arguments, dataDirectory, port);
    return std::unexpected(Failure{std::string(unknownCommand)});
}

// The first and last lines are given in every case, even without a control; the ones between need
// the internet scope and depend on what the node reported.
std::string NetCommandLine::controlStarted(const std::optional<WireNet::Control>& control) {
    std::vector<std::string> lines{"이 기기를 제어 PC로 켰어요: " + (control ? control->url : "?")};
    if (control && control->scope == WireNet::Scope::internet) {
        if (control->localURL)
            lines.push_back("이 네트워크 주소: " + *control->localURL);
        if (control->previousURL)
            lines.push_back("공인 주소가 바뀌었어요(" + *control->previousURL + " → " + control->url +
                            "). 다른 기기를 다시 초대해 주세요.");
        if (control->mapped == false) {
            // The port comes from the public address and the host from the local one, since a
            // router rule forwards an outside port to an inside machine. A url ending in ":9000"
            // gives 9000, one without a port gives 8443.
            const auto port = WebAddress::of(control->url).port.value_or(8443);
            const auto host = control->localURL ? WebAddress::of(*control->localURL).host : std::nullopt;
            lines.push_back("공유기 포트를 자동으로 열지 못했어요. 공유기 설정에서 TCP " +
                            std::to_string(port) + "·UDP 3478을 이 기기(" + host.value_or("이 기기") +
                            ")로 열어 주세요.");
        }
        if (control->loopback == false)
            lines.push_back("공유기가 안쪽 되돌아가기를 지원하지 않아요. 같은 네트워크의 다른 기기는 이 "
                            "주소로 들어오지 못할 수 있어요.");
    }
    lines.push_back("다른 기기를 들이려면 vantle-node invite로 초대 코드를 만드세요.");
    return joinedLines(lines);
}

// Reads the text strictly, then writes the same instant in the chosen zone: a time of 03:04:05Z
// becomes 12:04 for Asia/Seoul. The seconds are dropped.
std::string NetCommandLine::expiry(std::string_view expiresAt, const std::optional<std::string>& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    icu::SimpleDateFormat reader(icu::UnicodeString("yyyy-MM-dd'T'HH:mm:ssXXX", -1, US_INV), posix, status);
    icu::SimpleDateFormat writer(icu::UnicodeString("yyyy-MM-dd HH:mm", -1, US_INV), posix, status);
    if (U_FAILURE(status))
        return std::string(expiresAt);
    // A lenient reader would roll month 13 over into the next year; a strict one rejects it, and
    // the text is returned as it came.
    reader.setLenient(false);
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(expiresAt.data(), expiresAt.size()));
    icu::ParsePosition position(0);
    const UDate date = reader.parse(text, position);
    // parse stops quietly at the end of the pattern, so the index must also reach the end of the
    // text, or trailing characters would be accepted.
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length())
        return std::string(expiresAt);

    // Both factories give the caller ownership. An unknown zone name yields ICU's unknown zone,
    // which behaves as GMT, and not null.
    std::unique_ptr<icu::TimeZone> zone(
        timeZone ? icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZone))
                 : icu::TimeZone::createDefault());
    // setTimeZone copies the zone, so the pointer here keeps its own and frees it.
    writer.setTimeZone(*zone);
    icu::UnicodeString written;
    writer.format(date, written);
    std::string result;
    written.toUTF8String(result);
    return result;
}

} // namespace vantle
