#pragma once

#include "VantleNodeKit/Net/Ports/PortService.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"

#include <optional>
#include <string_view>

namespace vantle {

// /api/admin/ports: the port command's view of the node's tunnels. It lists them, opens one and closes
// one named by a short key, on the connection's thread, which the open and close block for a moment.
// Reached only after the admin API's full check.
struct PortAdmin {
    static constexpr std::string_view machineAndPortNeeded = "기기(machine)와 포트(port)가 필요해요";
    static constexpr std::string_view idNeeded = "닫을 포트 연결(id)이 필요해요";

    // `action` is the path part after "ports", if any.
    static HTTPServerResponse answer(PortService& ports, const HTTPServerRequest& request,
                                     std::optional<std::string_view> action);
};

} // namespace vantle
