#pragma once

#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantle {

// The admin API under /api/admin/: what programs on this PC (the command line, a local app) may ask of
// the running node. Only a loopback peer holding the admin secret is served, and never a request that
// another machine of the device network relayed. Runs on the connection's thread; node operations go
// through the node's actor.
class AdminAPI {
public:
    using Parts = std::span<const std::string_view>;

    // `mark`: the device network's mark, when the node is part of one.
    AdminAPI(std::shared_ptr<Node> node, std::string_view adminSecret, const MeshMark* mark = nullptr);

    // Whether the method and the parts after "api" name one of its routes. Any other admin path is
    // an unknown API, answered without looking at who asks.
    static bool handles(std::string_view method, Parts parts);
    HTTPServerResponse answer(const HTTPServerRequest& request, const std::optional<std::string>& peerAddress,
                              Parts parts) const;
    // The answer to a request of one of its routes that the peer may not make, judged by the head.
    std::optional<HTTPServerResponse> refusal(const HTTPServerRequest& head,
                                              const std::optional<std::string>& peerAddress, Parts parts) const;

    static constexpr std::string_view refused = "권한이 없어요";
    static constexpr std::string_view unknownAPI = "없는 API예요";
    static constexpr std::string_view nameNeeded = "이름(name)이 필요해요";
    static constexpr std::string_view appNeeded = "앱 이름(app)이 필요해요";
    static constexpr std::string_view appNameLength = "앱 이름(app)은 1~40자로 적어 주세요";
    static constexpr std::size_t appNameLimit = 40;
    static constexpr std::string_view inviteNeeded = "초대 코드(invite)가 필요해요";
    static constexpr std::string_view listUnreadable = "워크스페이스 목록(workspaces.json)을 읽지 못했어요";

private:
    using Response = HTTPServerResponse;

    bool allows(const HTTPServerRequest& request, const std::optional<std::string>& peerAddress,
                bool relayedAllowed) const;
    Response pairCode() const;
    Response sessions() const;
    Response rename(const HTTPServerRequest& request) const;
    Response appToken(const HTTPServerRequest& request) const;
    Response importWorkspaces(const HTTPServerRequest& request) const;
    Response netAdmin(const HTTPServerRequest& request, std::string_view action) const;

    const std::shared_ptr<Node> node;
    const std::string_view adminSecret;
    const MeshMark* const mark;
};

} // namespace vantle
