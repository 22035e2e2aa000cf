/*
 * Asks the running node for a pairing code in one POST without a body and prints it. The data
 * folder is found first, because both the port lookup and the request need it. Each step that
 * fails goes to the dispatcher's fail, which ends the process, so the values are dereferenced
 * afterwards without another check.
 */
#include "VantleNodeKit/CommandLine/PairCommand.h"

#include "Platform/JSONText.h"
#include "VantleNodeKit/CommandLine/AdminClient.h"
#include "VantleNodeKit/CommandLine/CommandDispatcher.h"
#include "VantleNodeKit/Node/NodePaths.h"

#include <algorithm>

namespace vantle {

namespace {

// The code of an answer that is an object of texts only.
std::optional<std::string> codeIn(const HTTPClient::Response& answer) {
    if (answer.status != 200)
        return std::nullopt;
    const auto document = JSONText::parse(answer.body);
    // One value that is no text spoils the whole answer: {"code":"12","n":5} gives none.
    if (!document || !document->is_object() ||
        !std::ranges::all_of(*document, [](const nlohmann::json& value) { return value.is_string(); }))
        return std::nullopt;
    const auto code = document->find("code");
    return code == document->end() ? std::nullopt : std::optional(code->get<std::string>());
}

} // namespace

int PairCommand::run(const Arguments& arguments, const Environment& environment) {
    const auto paths = NodePaths::standard(environment);
    if (!paths)
        CommandDispatcher::fail("데이터 폴더를 찾지 못했어요: " + paths.error().systemWords());
    const auto port = AdminClient::port(CommandDispatcher::givenPort(arguments), paths->dataDirectory);
    if (!port)
        CommandDispatcher::fail(port.error().message);

    const AdminClient::Request request{"POST", "/api/admin/pair-code", std::nullopt, timeoutSeconds};
    const auto answer = AdminClient::exchange(request, *port, paths->dataDirectory);
    if (!answer)
        CommandDispatcher::fail(answer.error().message);
    const auto code = codeIn(*answer);
    // A refusal by the node and an unreadable answer both end here, with the same connection
    // message.
    if (!code)
        CommandDispatcher::fail(AdminClient::connectionFailure(*port));

    CommandDispatcher::print("짝짓기 코드: " + *code + " (5분 동안 한 번)");
    return 0;
}

} // namespace vantle
