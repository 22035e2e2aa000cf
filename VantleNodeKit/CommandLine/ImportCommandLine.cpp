/*
 * Reads a workspace list from disk, checks that it decodes, posts its bytes to the running node
 * and words the node's counts for the user. Failures return as values and nothing is printed here;
 * the first one ends the run, so no request goes out for a missing or unreadable file.
 */
#include "VantleNodeKit/CommandLine/ImportCommandLine.h"

#include "Core/WorkspaceList.h"
#include "Platform/FileContents.h"
#include "Platform/UTF8Path.h"
#include "VantleNodeKit/CommandLine/AdminClient.h"
#include "VantleNodeKit/Node/Node.h"
#include "Wire/WireCoding.h"

namespace vantle {

namespace {


std::string reported(const Node::ImportResult& imported) {
    std::string message = "새 워크스페이스 " + std::to_string(imported.workspaces) + "개, 새 세션 " +
                          std::to_string(imported.sessions) + "개를 가져왔어요.";
    if (imported.skipped > 0)
        message +=
            "\n이 PC에 폴더가 없는 워크스페이스 " + std::to_string(imported.skipped) + "개는 건너뛰었어요.";
    // Skipped workspaces are not part of this sum, so this line can follow the skipped one.
    if (imported.workspaces + imported.sessions == 0)
        message += "\n이미 모두 가져온 목록이에요.";
    return message;
}

} // namespace

std::expected<std::string, Failure> ImportCommandLine::run(const Arguments& arguments,
                                                           const std::filesystem::path& dataDirectory,
                                                           std::optional<long long> givenPort) {
    const auto files = AdminClient::positional(arguments);
    // Only the first positional argument is used; further ones are ignored.
    if (files.empty())
        return std::unexpected(Failure{std::string(fileNeeded)});
    const std::string& path = files.front();
    // Shared by the read and the decode failure, so both name the path as the user typed it.
    const auto unreadable = [&](const std::string& why) {
        return std::unexpected(Failure{"워크스페이스 목록을 읽지 못했어요 (" + path + "): " + why});
    };
    const auto bytes = FileContents::read(pathFromUTF8(path));
    if (!bytes)
        return unreadable(bytes.error().systemWords());
    // The decoded list is dropped after the check; it exists only to obtain the decoder's error.
    if (const auto list = WorkspaceList::decode(*bytes); !list)
        return unreadable(list.error().message);

    const AdminClient::Request request{"POST", "/api/admin/import", *bytes, timeoutSeconds};
    const auto answer = AdminClient::exchange(request, givenPort, dataDirectory);
    if (!answer)
        return std::unexpected(Failure{answer.error()});
    // An answer that says nothing of what was imported is no success either.
    const auto imported = WireCoding::read<Node::ImportResult>(answer->body);
    // `exchange` returns answers of every status, so the status is checked here. A 200 whose body
    // does not decode takes the same refusal path.
    if (answer->status != 200 || !imported)
        return std::unexpected(Failure{AdminClient::refusal(*answer)});
    return reported(*imported);
}

} // namespace vantle
