#include "VantleNodeKit/CommandLine/NetCommandLine.h"

#include "Platform/JSONText.h"
#include "VantleNodeKit/CommandLine/AdminClient.h"
#include "VantleNodeKit/Node/NodeIdentity.h"

namespace vantle {

namespace {

std::expected<std::string, std::string> rename(const NetCommandLine::Arguments& arguments,
                                               const std::filesystem::path& dataDirectory) {
    std::string name;
    for (const std::string& word : AdminClient::positional(arguments))
        name += (name.empty() ? "" : " ") + word;
    if (!NodeIdentity::validName(name))
        return std::unexpected(std::string(NetCommandLine::nameNeeded));
    const auto port = AdminClient::port(arguments, dataDirectory);
    if (!port)
        return std::unexpected(port.error());

    // The node trims the name itself, by the same rule.
    const AdminClient::Request request{"POST", "/api/admin/rename", JSONText::write({{"name", name}}),
                                       NetCommandLine::timeoutSeconds};
    const auto answer = AdminClient::send(request, *port, dataDirectory);
    if (!answer)
        return std::unexpected(answer.error());
    return "이 기기 이름을 '" + name + "'(으)로 바꿨어요. 다른 기기 화면에는 1분 안에 보여요.";
}

} // namespace

std::expected<std::string, std::string> NetCommandLine::run(const Arguments& arguments,
                                                            const std::filesystem::path& dataDirectory) {
    // Joining, inviting and the control PC come with the device network's admin routes.
    if (!arguments.empty() && arguments[0] == "rename")
        return rename(arguments, dataDirectory);
    return std::unexpected(std::string(unknownCommand));
}

} // namespace vantle
