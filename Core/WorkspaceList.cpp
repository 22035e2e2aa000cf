/*
 * Edits, merges and stores workspaces as values: the editing methods return a changed copy and
 * leave the original as it was. Adding and merging bring folder paths to one form before comparing
 * them, so that a folder already listed gets no second workspace. Encoding goes through small JSON
 * builders. Decoding goes through helpers that throw DecodingError, which `decoded` turns into a
 * Failure, so one bad member rejects the whole text.
 */
#include "Core/WorkspaceList.h"

#include "Platform/JSONText.h"
#include "Platform/PathForm.h"
#include "Platform/Try.h"
#include "Platform/UTF8Path.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace vantle {

namespace {

using nlohmann::json;

// A decoding failure; caught at the top so that nothing partial is returned.
struct DecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An explicit null counts as missing. The result refers into `object`, which must outlive it.
const json& member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        throw DecodingError(std::string("missing \"") + key + "\"");
    return *found;
}

std::string text(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string())
        throw DecodingError(std::string("\"") + key + "\" is not a string");
    return value.get<std::string>();
}

UUID uuid(const json& object, const char* key) {
    const auto id = UUID::parse(text(object, key));
    if (!id)
        throw DecodingError(std::string("\"") + key + "\" is not a UUID");
    return *id;
}

std::int64_t integer(const json& object, const char* key) {
    const json& value = member(object, key);
    // An unsigned value above INT64_MAX would turn negative in the conversion; it fails this test,
    // is no float either, and so reaches the throw.
    if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
        return value.get<std::int64_t>();
    // 2.0 is read as 2, as JSON does not tell the two apart.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The range is tested before the cast, which is undefined for a double that does not fit.
        // The upper bound is exclusive because 2^63 is one more than the largest 64-bit signed
        // value. 2.5 fails the comparison with its truncated self.
        if (std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63)
            return static_cast<std::int64_t>(number);
    }
    throw DecodingError(std::string("\"") + key + "\" is not an integer");
}

// Hands the value back so that the check can stand inside an expression; `what` begins the error
// message.
const json& object(const json& value, const char* what) {
    if (!value.is_object())
        throw DecodingError(std::string(what) + " is not an object");
    return value;
}

const json& array(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_array())
        throw DecodingError(std::string("\"") + key + "\" is not an array");
    return value;
}

WorkspaceSession sessionFrom(const json& value) {
    object(value, "a session");
    std::optional<std::string> title;
    // A missing or null title means none, but a title of another type fails the whole decoding.
    if (const auto found = value.find("title"); found != value.end() && !found->is_null())
        title = text(value, "title");
    return {uuid(value, "id"), uuid(value, "claudeSessionID"), std::move(title)};
}

// A workspace written before workspaces held several sessions has one, under the workspace's id.
Workspace workspaceFrom(const json& value) {
    object(value, "a workspace");
    Workspace workspace{uuid(value, "id"), text(value, "name"), text(value, "folderPath"), {}};
    // An empty array is a workspace without sessions; only a missing or null "sessions" selects
    // the older form.
    if (const auto found = value.find("sessions"); found != value.end() && !found->is_null()) {
        for (const json& session : array(value, "sessions"))
            workspace.sessions.push_back(sessionFrom(session));
    } else {
        // The older "sessionID" value becomes the session's `claudeSessionID`.
        workspace.sessions.push_back({workspace.id, uuid(value, "sessionID"), std::nullopt});
    }
    return workspace;
}

json sessionJSON(const WorkspaceSession& session) {
    json value{{"claudeSessionID", session.claudeSessionID.upper()}, {"id", session.id.upper()}};
    // An untitled session gets no "title" key, which `sessionFrom` reads back as none.
    if (session.title)
        value["title"] = *session.title;
    return value;
}

json workspaceJSON(const Workspace& workspace) {
    // Starts as an explicit array: a default json value is null, and with no sessions to add it
    // would be written as such and read back as the older form.
    json sessions = json::array();
    for (const WorkspaceSession& session : workspace.sessions)
        sessions.push_back(sessionJSON(session));
    return {{"folderPath", workspace.folderPath},
            {"id", workspace.id.upper()},
            {"name", workspace.name},
            {"sessions", std::move(sessions)}};
}

std::string lastComponent(const std::string& path) {
    const std::string name = utf8Text(pathFromUTF8(path).filename());
    // A root such as "/" has no last component, so the whole path serves as the name.
    return name.empty() ? path : name;
}

// Whether two standardised paths name one folder: on Windows whatever their letter case.
bool sameFolder(std::string_view a, std::string_view b) {
    return PathForm::comparable(a) == PathForm::comparable(b);
}

// The list with `change` applied to every session whose id is `id`.
template <class Change>
WorkspaceList changingSessions(WorkspaceList list, const UUID& id, Change change) {
    // An id that no session has leaves the list unchanged.
    for (Workspace& workspace : list.workspaces) {
        for (WorkspaceSession& session : workspace.sessions) {
            if (session.id == id)
                change(session);
        }
    }
    return list;
}

} // namespace

const WorkspaceList& WorkspaceList::empty() {
    // Built on the first call and shared from then on, so the returned reference stays valid.
    static const WorkspaceList list;
    return list;
}

std::optional<WorkspaceSession> WorkspaceList::session(const UUID& id) const {
    for (const Workspace& workspace : workspaces) {
        const auto found = std::ranges::find(workspace.sessions, id, &WorkspaceSession::id);
        // The caller gets a copy; changing it does not change the list.
        if (found != workspace.sessions.end())
            return *found;
    }
    return std::nullopt;
}

std::optional<Workspace> WorkspaceList::workspace(const UUID& containingSession) const {
    const auto found = std::ranges::find_if(workspaces, [&](const Workspace& workspace) {
        return std::ranges::find(workspace.sessions, containingSession, &WorkspaceSession::id) !=
               workspace.sessions.end();
    });
    return found == workspaces.end() ? std::nullopt : std::optional(*found);
}

// `sessionKey` becomes the first session's own id and `sessionID` its `claudeSessionID`. If the
// folder is already listed, the list comes back unchanged and none of the given ids is used, so a
// caller cannot count on finding `id` in the result.
WorkspaceList WorkspaceList::adding(std::string_view folderPath, const UUID& id, const UUID& sessionKey,
                                    const UUID& sessionID) const {
    const std::string folder = standardized(folderPath);
    if (std::ranges::any_of(
            workspaces, [&](const Workspace& workspace) { return sameFolder(workspace.folderPath, folder); }))
        return *this;
    WorkspaceList list = *this;
    list.workspaces.push_back({id, lastComponent(folder), folder, {{sessionKey, sessionID, std::nullopt}}});
    return list;
}

WorkspaceList WorkspaceList::removing(const UUID& id) const {
    WorkspaceList list = *this;
    std::erase_if(list.workspaces, [&](const Workspace& workspace) { return workspace.id == id; });
    return list;
}

// An unknown `to` adds nothing. Keeping `id` unique is up to the caller.
WorkspaceList WorkspaceList::addingSession(const UUID& to, const UUID& id,
                                           const UUID& claudeSessionID) const {
    WorkspaceList list = *this;
    for (Workspace& workspace : list.workspaces) {
        if (workspace.id == to)
            workspace.sessions.push_back({id, claudeSessionID, std::nullopt});
    }
    return list;
}

// A workspace stays in the list even when its last session is removed.
WorkspaceList WorkspaceList::removingSession(const UUID& id) const {
    WorkspaceList list = *this;
    for (Workspace& workspace : list.workspaces)
        std::erase_if(workspace.sessions, [&](const WorkspaceSession& session) { return session.id == id; });
    return list;
}

WorkspaceList WorkspaceList::updatingClaudeSession(const UUID& id, const UUID& to) const {
    return changingSessions(*this, id, [&](WorkspaceSession& session) { session.claudeSessionID = to; });
}

// Passing none clears the title.
WorkspaceList WorkspaceList::retitlingSession(const UUID& id, const std::optional<std::string>& to) const {
    return changingSessions(*this, id, [&](WorkspaceSession& session) { session.title = to; });
}

WorkspaceList WorkspaceList::merging(const WorkspaceList& other) const {
    // A session counts as present if either of its ids is. If this list has session A with Claude
    // session X, an incoming session B with X is dropped.
    std::set<UUID> ids;
    std::set<UUID> claudeIDs;
    for (const Workspace& workspace : workspaces) {
        for (const WorkspaceSession& session : workspace.sessions) {
            ids.insert(session.id);
            claudeIDs.insert(session.claudeSessionID);
        }
    }
    WorkspaceList result = *this;
    for (const Workspace& incoming : other.workspaces) {
        const std::string folder = standardized(incoming.folderPath);
        std::vector<WorkspaceSession> kept;
        for (const WorkspaceSession& session : incoming.sessions) {
            if (ids.contains(session.id) || claudeIDs.contains(session.claudeSessionID))
                continue;
            // The sets grow along the way, so that duplicates within `other` are caught as well.
            ids.insert(session.id);
            claudeIDs.insert(session.claudeSessionID);
            kept.push_back(session);
        }
        // Searches the growing result, so two incoming workspaces for one folder also end up
        // together. Paths already in the list are standardised again because decoding keeps them
        // as written.
        const auto home = std::ranges::find_if(result.workspaces, [&](const Workspace& workspace) {
            return sameFolder(standardized(workspace.folderPath), folder);
        });
        if (home != result.workspaces.end()) {
            // The workspace already there keeps its id and name, and new sessions follow its own.
            home->sessions.insert(home->sessions.end(), kept.begin(), kept.end());
            continue;
        }
        // The folder is new but its id may be in use. Two workspaces with one id would both be hit
        // by `removing`, so the newcomer gets a random one. It is added even if none of its
        // sessions was kept.
        const bool idTaken =
            std::ranges::find(result.workspaces, incoming.id, &Workspace::id) != result.workspaces.end();
        result.workspaces.push_back(
            {idTaken ? UUID::random() : incoming.id, incoming.name, folder, std::move(kept)});
    }
    return result;
}

std::string WorkspaceList::encoded() const {
    json list = json::array();
    for (const Workspace& workspace : workspaces)
        list.push_back(workspaceJSON(workspace));
    const json document{{"version", version}, {"workspaces", std::move(list)}};
    // Invalid UTF-8 is written as the replacement character; by default the library would throw.
    // Keys come out sorted, so equal lists give equal text.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::expected<WorkspaceList, Failure> WorkspaceList::decoded(std::string_view text) {
    const auto document = VANTLE_TRY(JSONText::parse(text));
    try {
        // The version is kept as read and decides nothing here; the older form is recognised by
        // its members.
        WorkspaceList list{integer(object(document, "the list"), "version"), {}};
        for (const json& workspace : array(document, "workspaces"))
            list.workspaces.push_back(workspaceFrom(workspace));
        return list;
    } catch (const DecodingError& error) {
        return std::unexpected(Failure{error.what()});
    }
}

// Stamps the current version on the result, whose older workspaces have already been converted, so
// that encoding it again writes that version.
std::expected<WorkspaceList, Failure> WorkspaceList::decode(std::string_view text) {
    auto list = decoded(text);
    if (list)
        list->version = currentVersion;
    return list;
}

std::string WorkspaceList::standardized(std::string_view folderPath) {
    // A verbatim path ("\\?\C:\...") is standardised in the form every other program writes it in.
    const std::filesystem::path given =
        pathFromUTF8(PathForm::plain(folderPath).value_or(std::string(folderPath)));
    std::error_code error;
    // A relative path is resolved against the current directory; if that fails, it is used as
    // given.
    std::filesystem::path path = std::filesystem::absolute(given, error);
    if (error)
        path = given;
    // Works on the text alone: "/a/b/../c/" becomes "/a/c/", and symbolic links are not followed.
    path = path.lexically_normal();
    // "/" separates on every system, as in the paths that the file service hands devices.
    std::string text = utf8GenericText(path);
    // Trailing slashes go, but never the root's: "/a/c/" becomes "/a/c" while "/" stays. The
    // minimum of 1 covers a path without a root.
    const std::size_t root = std::max<std::size_t>(utf8GenericText(path.root_path()).size(), 1);
    while (text.size() > root && text.ends_with('/'))
        text.pop_back();
    // A drive letter names the same drive in either case.
    if (path.has_root_name() && text.size() >= 2 && text[1] == ':')
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace vantle
