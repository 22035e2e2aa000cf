/*
 * Serves file reads, writes and folder creation over HTTP. The caller is checked first, then the
 * path parameter, and then method and action together choose the operation. The file service does
 * the work, and its errors become 403 or 400 answers. The object keeps only references and a
 * pointer to things owned elsewhere, which must outlive it.
 */
#include "VantleNodeKit/Node/Server/FileEndpoints.h"

#include "Platform/Hex.h"

namespace vantle {

namespace {

using Response = HTTPServerResponse;

const std::string_view notPaired = Pairing::filesNotPaired;

// The result points into the request's own fields, so it must not outlast the request. A key with
// an empty value still counts as present.
std::optional<std::string_view> valueOf(const HTTPServerRequest::Fields& fields, std::string_view name) {
    const auto found = fields.find(name);
    if (found == fields.end())
        return std::nullopt;
    return found->second;
}

Response failed(const FileService::Error& error) {
    const FileService::Failure* failure = error.failure();
    // An error without a failure code, like any code other than outsideRoots, is answered with
    // 400.
    const int status = failure && *failure == FileService::Failure::outsideRoots ? 403 : 400;
    return Response::text(error.message(), status);
}

Response done() {
    Response response;
    response.status = 204;
    return response;
}

// The last piece of the path as the device wrote it, trailing slashes aside.
std::string_view lastComponent(std::string_view path) {
    // The length test keeps a lone slash: "/a/b//" shrinks to "/a/b", and "//" to "/".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    // "/a/b" gives "b", and a path without a slash is returned whole. The size test is for "/",
    // where cutting after the slash would leave nothing.
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

} // namespace

FileEndpoints::FileEndpoints(const Pairing& pairing, const FileService& files, const MeshMark* mark)
    : pairing(pairing), files(files), mark(mark) {}

// The method is not looked at here, so a wrong one is still accepted as a file route and gets 405
// from perform().
bool FileEndpoints::handles(std::span<const std::string_view> parts) {
    return parts.size() == 3 && parts[0] == "api" && parts[1] == "files" &&
           (parts[2] == "content" || parts[2] == "folder");
}

HTTPServerResponse FileEndpoints::answer(const HTTPServerRequest& request, std::string_view action) const {
    // Comes before the path test, so an unpaired caller gets 401 whether or not the request is
    // complete.
    if (auto refused = refusal(request))
        return std::move(*refused);
    const auto path = valueOf(request.query, "path");
    if (!path)
        return Response::text("path가 필요해요", 400);
    return perform(request, action, std::string(*path));
}

std::optional<HTTPServerResponse> FileEndpoints::refusal(const HTTPServerRequest& head) const {
    const bool relayed = mark && mark->peer(head.headers);
    if (!relayed && !comesFromPairedDevice(head))
        return Response::text(notPaired, 401);
    return std::nullopt;
}

HTTPServerResponse FileEndpoints::perform(const HTTPServerRequest& request, std::string_view action,
                                          const std::string& path) const {
    if (request.method == "GET" && action == "content")
        return read(path, valueOf(request.query, "download").has_value());
    if (request.method == "PUT" && action == "content") {
        const auto written = files.write(path, request.body);
        return written ? done() : failed(written.error());
    }
    if (request.method == "POST" && action == "folder") {
        const auto made = files.makeDirectory(path);
        return made ? done() : failed(made.error());
    }
    // Reached by known actions with the wrong method too, such as GET on "folder".
    return Response::text("지원하지 않는 요청이에요", 405);
}

HTTPServerResponse FileEndpoints::read(const std::string& path, bool download) const {
    // Opened before any header is set, so a failure becomes a plain error answer and not a
    // half-built download.
    auto opened = files.open(path);
    if (!opened)
        return failed(opened.error());
    Response response;
    response.headers = {{"Content-Type", opened->contentType},
                        {"Cache-Control", "no-store"},
                        // A file is only ever what its extension says, never sniffed into a page.
                        {"X-Content-Type-Options", "nosniff"}};
    // Read as it is sent: a download holds a chunk, never the whole file.
    response.file = std::make_shared<HTTPFileBody>(std::move(opened->file), opened->size);
    // An SVG opened on its own would run its scripts with the web app's origin, which holds the
    // device's token; sandboxed it is a picture and nothing more.
    if (opened->contentType == "image/svg+xml")
        response.headers["Content-Security-Policy"] = "sandbox";
    // Only the presence of the key counts: "download=0" asks for a download as well.
    if (download)
        response.headers["Content-Disposition"] = attachment(path);
    return response;
}

bool FileEndpoints::comesFromPairedDevice(const HTTPServerRequest& request) const {
    const auto token = presentedToken(request);
    return token && pairing.authenticate(*token);
}

std::optional<std::string> FileEndpoints::presentedToken(const HTTPServerRequest& request) {
    constexpr std::string_view bearer = "Bearer ";
    // The prefix is matched with its exact case and its space. A header with another scheme falls
    // through to the query, while "Bearer " with nothing after it yields an empty token and the
    // query is not consulted.
    if (const auto header = valueOf(request.headers, "authorization"); header && header->starts_with(bearer))
        return std::string(header->substr(bearer.size()));
    if (const auto token = valueOf(request.query, "token"))
        return std::string(*token);
    return std::nullopt;
}

std::string FileEndpoints::attachment(std::string_view path) {
    const std::string_view name = lastComponent(path);
    // Only an empty path gets here, since lastComponent() returns "/" for the root.
    if (name.empty())
        return "attachment; filename*=UTF-8''file";
    // The encoding keeps quotes, line breaks and non-ASCII bytes of the name out of the header:
    // "my file" becomes my%20file.
    return "attachment; filename*=UTF-8''" + Hex::percentEncoded(name, Hex::isASCIIAlphanumeric);
}

} // namespace vantle
