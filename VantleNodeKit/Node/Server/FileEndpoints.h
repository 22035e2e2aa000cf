#pragma once

#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Net/Pairing.h"
#include "VantleNodeKit/Node/FileService.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantle {

// Paired devices read, write and create files and folders over plain HTTP beside their WebSocket:
// GET and PUT /api/files/content?path=… for a file's bytes, POST /api/files/folder?path=… for a new
// folder. The device token comes as "Authorization: Bearer …" or in the query; requests relayed by
// the mesh helper need none. Every path goes through the file service, which keeps access inside the
// allowed folders. Runs on the connection's thread and never enters the node's actor.
class FileEndpoints {
public:
    // `mark` is the device network's mark when the node has one; without it no request counts as
    // relayed.
    FileEndpoints(const Pairing& pairing, const FileService& files, const MeshMark* mark = nullptr);

    // Whether these path pieces (from "api" on) name a file endpoint.
    static bool handles(std::span<const std::string_view> parts);

    // The answer to a request; `action` is the piece after "files" ("content" or "folder").
    HTTPServerResponse answer(const HTTPServerRequest& request, std::string_view action) const;
    // The answer to a request that is neither relayed nor from a paired device, judged by its head.
    std::optional<HTTPServerResponse> refusal(const HTTPServerRequest& head) const;

    // The bearer token of the "authorization" header, else the query's "token"; a bearer header
    // with a wrong token is not made good by the query.
    static std::optional<std::string> presentedToken(const HTTPServerRequest& request);
    // "Content-Disposition" for saving the file the path names, its name in UTF-8 with every byte
    // but ASCII letters and digits percent-encoded.
    static std::string attachment(std::string_view path);

private:
    bool comesFromPairedDevice(const HTTPServerRequest& request) const;
    HTTPServerResponse perform(const HTTPServerRequest& request, std::string_view action,
                               const std::string& path) const;
    HTTPServerResponse read(const std::string& path, bool download) const;

    const Pairing& pairing;
    const FileService& files;
    const MeshMark* const mark;
};

} // namespace vantle
