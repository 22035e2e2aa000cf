#include "VantleNodeKit/Transport/PendingHeads.h"

#include "Platform/SocketError.h"

#include <algorithm>

namespace vantle {
namespace {

// What one read takes of a rest awaited: all of a small body or first message at once.
constexpr std::size_t restReadSize = 65536;

// Why a connection whose deadline passed in its stage is closed.
AdmissionReport::Reason lateIn(const ConnectionStage& stage) {
    if (std::holds_alternative<ConnectionStage::AwaitingHead>(stage.now)) {
        return AdmissionReport::Reason::headLate;
    }
    if (std::holds_alternative<ConnectionStage::AwaitingRest>(stage.now)) {
        return AdmissionReport::Reason::restLate;
    }
    return AdmissionReport::Reason::noPlace;
}

// What one read takes of a head of which `received` bytes came: one byte past the longest head is
// enough to tell that it is too long.
std::size_t headReadSize(std::size_t received) {
    return HTTPRequestParser::maxHeaderBytes + 1 - received;
}

} // namespace

PendingHeads::PendingHeads(Limits limits, const Socket& listener, std::size_t watches,
                           AdmissionReport& report)
    : limits_(limits), report_(report), listener_(listener.handle()) {
    for (std::size_t i = 0; i < std::max<std::size_t>(watches, 1); ++i) {
        watchers_.emplace_back(new Watcher(*this, listener));
    }
}

PendingHeads::~PendingHeads() {
    closeAll();
}

void PendingHeads::closeAll() {
    std::lock_guard guard(lock_);
    while (!entries_.empty()) {
        take(entries_.begin()->first).connection.end(report_);
    }
}

PendingHeads::Watcher::Watcher(PendingHeads& heads, const Socket& listener) : heads_(heads) {
    poller_.watchShared(listener);
}

void PendingHeads::wake() {
    for (const std::unique_ptr<Watcher>& watcher : watchers_) {
        watcher->poller_.wake();
    }
}

std::optional<AcceptedConnection> PendingHeads::Watcher::add(const std::shared_ptr<Socket>& socket,
                                                             Clock::time_point now) {
    AcceptedConnection connection{socket, now};
    std::optional<std::string> bytes;
    try {
        bytes = socket->read(headReadSize(0), Socket::Waiting::no);
    } catch (const SocketError&) {
    }
    if (!bytes) {
        connection.end(heads_.report_);
        return std::nullopt;
    }
    HTTPRequestParser::HeadSearch search;
    if (!bytes->empty()) {
        connection.head = HTTPRequestParser::parseHead(*bytes, search);
        if (connection.head.status != HTTPRequestParser::Status::incomplete) {
            connection.bytes = std::move(*bytes);
            return connection;
        }
    }
    try {
        poller_.watch(*socket);
    } catch (const SocketError&) {
        connection.end(heads_.report_);
        return std::nullopt;
    }
    watch(socket, Watched::Head{std::move(*bytes), search});
    // Filed after it is watched: nothing reports it meanwhile, as only this thread waits on this watch.
    std::lock_guard guard(heads_.lock_);
    heads_.watchHead(*this, std::move(connection));
    return std::nullopt;
}

void PendingHeads::Watcher::watch(const std::shared_ptr<Socket>& socket, std::optional<Watched::Head> head) {
    std::lock_guard guard(watchedLock_);
    watched_.insert_or_assign(socket->handle(), Watched{socket, std::move(head)});
}

void PendingHeads::Watcher::unwatch(SystemHandle handle) {
    std::lock_guard guard(watchedLock_);
    watched_.erase(handle);
}

void PendingHeads::watchHead(Watcher& watcher, AcceptedConnection connection) {
    const SystemHandle handle = connection.socket->handle();
    const Clock::time_point deadline = connection.accepted + limits_.headDeadline;
    insert(handle, Entry{std::move(connection), deadline, &watcher});
}

void PendingHeads::Watcher::awaitRest(AcceptedConnection connection, Clock::time_point deadline) {
    try {
        poller_.watch(*connection.socket);
    } catch (const SocketError&) {
        connection.end(heads_.report_);
        return;
    }
    const SystemHandle handle = connection.socket->handle();
    watch(connection.socket, std::nullopt);
    std::lock_guard guard(heads_.lock_);
    heads_.insert(handle, Entry{std::move(connection), deadline, this});
}

void PendingHeads::hold(AcceptedConnection connection) {
    const SystemHandle handle = connection.socket->handle();
    const Clock::time_point since = std::get<ConnectionStage::AwaitingPlace>(connection.stage.now).since;
    std::lock_guard guard(lock_);
    insert(handle, Entry{std::move(connection), since + limits_.headDeadline});
}

bool PendingHeads::Entry::awaited() const {
    return !std::holds_alternative<ConnectionStage::AwaitingPlace>(connection.stage.now);
}

void PendingHeads::insert(SystemHandle handle, Entry entry) {
    const std::string address = entry.connection.socket->remoteAddress().value_or("");
    const bool awaited = entry.awaited();
    if (!awaited && heldOrder_.size() >= limits_.total) {
        drop(heldOrder_.front(), AdmissionReport::Reason::noPlace);
    }
    if (awaited && entries_.size() - heldOrder_.size() >= limits_.total) {
        drop(byAddress_.at(std::prev(crowds_.end())->address).front(), AdmissionReport::Reason::crowdedOut);
    }
    // A connection that comes back after its head was accepted before the heads that came in since;
    // the oldest giving way relies on this order.
    const auto acceptedAfter = [&](const std::list<SystemHandle>& order) {
        auto place = order.end();
        while (place != order.begin() &&
               entries_.at(*std::prev(place)).connection.accepted > entry.connection.accepted) {
            --place;
        }
        return place;
    };
    deadlinesOf(entry).add(entry.deadline, handle);
    if (awaited) {
        unrankCrowd(address);
        std::list<SystemHandle>& sameAddress = byAddress_[address];
        entry.inAddress = sameAddress.insert(acceptedAfter(sameAddress), handle);
    } else {
        entry.inHeld = heldOrder_.insert(acceptedAfter(heldOrder_), handle);
    }
    entries_.emplace(handle, std::move(entry));
    if (awaited) {
        rankCrowd(address);
    }
    size_ = entries_.size();
    held_ = heldOrder_.size();
}

void PendingHeads::unrankCrowd(const std::string& address) {
    auto sameAddress = byAddress_.find(address);
    if (sameAddress != byAddress_.end() && !sameAddress->second.empty()) {
        crowds_.erase(Crowd{sameAddress->second.size(),
                            entries_.at(sameAddress->second.front()).connection.accepted, address});
    }
}

void PendingHeads::rankCrowd(const std::string& address) {
    auto sameAddress = byAddress_.find(address);
    if (sameAddress == byAddress_.end()) {
        return;
    }
    if (sameAddress->second.empty()) {
        byAddress_.erase(sameAddress);
        return;
    }
    crowds_.insert(Crowd{sameAddress->second.size(),
                         entries_.at(sameAddress->second.front()).connection.accepted, address});
}

std::vector<AcceptedConnection>
PendingHeads::takeHeld(const std::function<bool(const AcceptedConnection& held)>& leaves) {
    std::lock_guard guard(lock_);
    std::vector<SystemHandle> admitted;
    for (const SystemHandle handle : heldOrder_) {
        if (leaves(entries_.at(handle).connection)) {
            admitted.push_back(handle);
        }
    }
    std::vector<AcceptedConnection> taken;
    for (const SystemHandle handle : admitted) {
        taken.push_back(take(handle).connection);
    }
    return taken;
}

PendingHeads::Events& PendingHeads::Watcher::wait() {
    events_.listenerReadable = false;
    events_.arrived.clear();
    const std::optional<Clock::time_point> first = firstDeadline();
    for (const SystemHandle handle : poller_.wait(first)) {
        if (handle == heads_.listener_) {
            events_.listenerReadable = true;
        } else if (std::optional<Read> read = readFrom(handle)) {
            reads_.push_back(std::move(*read));
        }
    }
    if (!reads_.empty()) {
        fileReads();
    }
    // The lock every watch shares is taken for the deadlines only once the first of them passed. One
    // filed meanwhile with an earlier deadline is seen by the next round, whose wait then ends at once.
    const Clock::time_point now = Clock::now();
    if (first && *first <= now) {
        std::lock_guard guard(heads_.lock_);
        heads_.closeExpired(*this, now);
    }
    return events_;
}

std::optional<PendingHeads::Clock::time_point> PendingHeads::Watcher::firstDeadline() const {
    const std::optional<Clock::time_point> own = deadlines_.first();
    const std::optional<Clock::time_point> held = heads_.heldDeadlines_.first();
    if (!own || !held) {
        return own ? own : held; // none: nothing can expire, only an arrival or a wake ends the wait
    }
    return std::min(*own, *held);
}

void PendingHeads::Deadlines::add(Clock::time_point deadline, SystemHandle handle) {
    ordered_.emplace(deadline, handle);
    first_ = ordered_.begin()->first.time_since_epoch().count();
}

void PendingHeads::Deadlines::remove(Clock::time_point deadline, SystemHandle handle) {
    ordered_.erase({deadline, handle});
    first_ = ordered_.empty() ? none : ordered_.begin()->first.time_since_epoch().count();
}

std::optional<SystemHandle> PendingHeads::Deadlines::firstPassed(Clock::time_point now) const {
    if (ordered_.empty() || ordered_.begin()->first > now) {
        return std::nullopt;
    }
    return ordered_.begin()->second;
}

std::optional<PendingHeads::Clock::time_point> PendingHeads::Deadlines::first() const {
    const Clock::rep first = first_.load();
    if (first == none) {
        return std::nullopt;
    }
    return Clock::time_point(Clock::duration(first));
}

void PendingHeads::closeExpired(Watcher& watcher, Clock::time_point now) {
    for (const Deadlines* deadlines : {&watcher.deadlines_, &heldDeadlines_}) {
        while (const std::optional<SystemHandle> handle = deadlines->firstPassed(now)) {
            drop(*handle, lateIn(entries_.at(*handle).connection.stage));
        }
    }
}

std::optional<PendingHeads::Watcher::Read> PendingHeads::Watcher::readFrom(SystemHandle handle) {
    Read read{handle, nullptr, std::nullopt};
    std::optional<std::size_t> headBytes;
    {
        std::lock_guard guard(watchedLock_);
        auto found = watched_.find(handle);
        if (found == watched_.end()) {
            return std::nullopt; // closed earlier in this round, for another connection's room
        }
        read.socket = found->second.socket;
        if (found->second.head) {
            headBytes = found->second.head->bytes.size();
        }
    }
    // Read without the heads' lock, so that the other watches go on meanwhile; the socket held here
    // keeps its handle from being reused by a connection filed meanwhile.
    try {
        read.bytes = read.socket->read(headBytes ? headReadSize(*headBytes) : restReadSize);
    } catch (const SocketError&) {
    }
    if (!read.bytes || !headBytes) {
        return read; // the peer left, or bytes of a rest, which the heads look at
    }
    read.bytes = growHead(read, std::move(*read.bytes));
    return read.bytes ? std::optional(std::move(read)) : std::nullopt;
}

std::optional<std::string> PendingHeads::Watcher::growHead(const Read& read, std::string bytes) {
    std::lock_guard guard(watchedLock_);
    auto found = watched_.find(read.handle);
    if (found == watched_.end() || found->second.socket != read.socket || !found->second.head) {
        return std::nullopt; // taken from the heads meanwhile, on another thread
    }
    Watched::Head& head = *found->second.head;
    head.bytes += bytes;
    if (!HTTPRequestParser::headEnded(head.bytes, head.search)) {
        return std::nullopt;
    }
    return std::move(head.bytes);
}

void PendingHeads::Watcher::fileReads() {
    std::vector<AcceptedConnection> left;
    {
        std::lock_guard guard(heads_.lock_);
        for (Read& read : reads_) {
            auto found = heads_.entries_.find(read.handle);
            if (found == heads_.entries_.end() || found->second.connection.socket != read.socket) {
                continue; // closed meanwhile to make room for another
            }
            if (!read.bytes) {
                left.push_back(heads_.take(read.handle).connection); // the peer left: nothing to report
                continue;
            }
            Entry& entry = found->second;
            if (std::holds_alternative<ConnectionStage::AwaitingHead>(entry.connection.stage.now)) {
                entry.connection.bytes = std::move(*read.bytes); // the whole head: read by its watch, below
                events_.arrived.push_back(heads_.take(read.handle, Unwatch::byItsWatch).connection);
            } else if (std::optional<AcceptedConnection> arrived =
                           heads_.readRest(read.handle, entry, std::move(*read.bytes))) {
                events_.arrived.push_back(std::move(*arrived));
            }
        }
    }
    // Closed, read, and off this watch without the lock, which the time that takes would make every other
    // watch wait for. Only this thread waits on this watch, so nothing reports the connections meanwhile.
    reads_.clear(); // holds no socket past the round: the last holder's letting go closes it
    for (AcceptedConnection& connection : left) {
        connection.end(heads_.report_);
    }
    for (AcceptedConnection& arrived : events_.arrived) {
        if (std::holds_alternative<ConnectionStage::AwaitingHead>(arrived.stage.now)) {
            arrived.head = HTTPRequestParser::parseHead(arrived.bytes);
        }
        poller_.forgetReported(*arrived.socket);
    }
}

std::optional<AcceptedConnection> PendingHeads::readRest(SystemHandle handle, Entry& entry,
                                                         std::string bytes) {
    entry.connection.bytes += bytes;
    const std::string_view afterHead =
        std::string_view(entry.connection.bytes).substr(entry.connection.head.head.size);
    switch (std::get<ConnectionStage::AwaitingRest>(entry.connection.stage.now).rest.take(afterHead)) {
    case RequestRest::Progress::awaiting:
        return std::nullopt;
    case RequestRest::Progress::overflowed:
        drop(handle, AdmissionReport::Reason::restOverflowed);
        return std::nullopt;
    case RequestRest::Progress::whole:
        break;
    }
    return take(handle, Unwatch::byItsWatch).connection;
}

PendingHeads::Deadlines& PendingHeads::deadlinesOf(const Entry& entry) {
    return entry.watcher ? entry.watcher->deadlines_ : heldDeadlines_;
}

PendingHeads::Entry PendingHeads::take(SystemHandle handle, Unwatch unwatch) {
    auto found = entries_.find(handle);
    const std::string address = found->second.connection.socket->remoteAddress().value_or("");
    const bool awaited = found->second.awaited();
    if (awaited) {
        unrankCrowd(address);
    }
    Entry entry = std::move(found->second);
    entries_.erase(found);
    deadlinesOf(entry).remove(entry.deadline, handle);
    if (awaited) {
        entry.watcher->unwatch(handle);
        // The watch may be another thread's, waiting: the system lets a poller forget a socket meanwhile.
        if (unwatch == Unwatch::now) {
            entry.watcher->poller_.forget(*entry.connection.socket);
        }
        byAddress_.at(address).erase(entry.inAddress);
        rankCrowd(address);
    } else {
        heldOrder_.erase(entry.inHeld);
    }
    size_ = entries_.size();
    held_ = heldOrder_.size();
    return entry;
}

void PendingHeads::drop(SystemHandle handle, AdmissionReport::Reason reason) {
    take(handle).connection.end(report_, reason);
}

} // namespace vantle
