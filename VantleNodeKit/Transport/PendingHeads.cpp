#include "VantleNodeKit/Transport/PendingHeads.h"

#include "Platform/SocketError.h"

#include <algorithm>

namespace vantle {
namespace {

// What one read takes of a rest awaited: all of a small body or first message at once.
constexpr std::size_t restReadSize = 65536;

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
        take(entries_.begin()->first).connection.socket->close();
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

std::optional<PendingHeads::Arrived> PendingHeads::Watcher::add(const std::shared_ptr<Socket>& socket,
                                                                Clock::time_point now) {
    std::optional<std::string> bytes;
    try {
        bytes = socket->read(headReadSize(0), Socket::Waiting::no);
    } catch (const SocketError&) {
    }
    if (!bytes) {
        socket->close();
        return std::nullopt;
    }
    HTTPRequestParser::HeadSearch search;
    if (!bytes->empty()) {
        HTTPRequestParser::HeadResult head = HTTPRequestParser::parseHead(*bytes, search);
        if (head.status != HTTPRequestParser::Status::incomplete) {
            return Arrived{socket, std::move(head), std::move(*bytes), now};
        }
    }
    try {
        poller_.watch(*socket);
    } catch (const SocketError&) {
        socket->close();
        return std::nullopt;
    }
    watch(socket, Watched::Head{std::move(*bytes), search});
    // Filed after it is watched: nothing reports it meanwhile, as only this thread waits on this watch.
    std::lock_guard guard(heads_.lock_);
    heads_.watchHead(*this, socket, now);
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

void PendingHeads::watchHead(Watcher& watcher, std::shared_ptr<Socket> socket, Clock::time_point now) {
    const SystemHandle handle = socket->handle();
    insert(handle, Entry{Arrived{std::move(socket), {}, {}, now}, Awaits::head, now + limits_.headDeadline,
                         &watcher});
}

void PendingHeads::Watcher::awaitRest(Arrived arrived, RequestRest rest, Clock::time_point deadline) {
    try {
        poller_.watch(*arrived.socket);
    } catch (const SocketError&) {
        arrived.socket->close();
        return;
    }
    const SystemHandle handle = arrived.socket->handle();
    watch(arrived.socket, std::nullopt);
    std::lock_guard guard(heads_.lock_);
    heads_.insert(handle, Entry{std::move(arrived), Awaits::rest, deadline, this, {}, {}, std::move(rest)});
}

void PendingHeads::hold(Arrived arrived, Clock::time_point now) {
    const SystemHandle handle = arrived.socket->handle();
    const Clock::time_point from = arrived.restAwaited ? now : arrived.accepted;
    std::lock_guard guard(lock_);
    insert(handle, Entry{std::move(arrived), Awaits::place, from + limits_.headDeadline});
}

void PendingHeads::insert(SystemHandle handle, Entry entry) {
    const std::string address = entry.connection.socket->remoteAddress().value_or("");
    const bool awaited = entry.awaits != Awaits::place;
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
    holding_ = !heldOrder_.empty();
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

std::vector<PendingHeads::Arrived>
PendingHeads::takeHeld(const std::function<bool(const Arrived& held)>& enter) {
    std::lock_guard guard(lock_);
    std::vector<SystemHandle> admitted;
    for (const SystemHandle handle : heldOrder_) {
        if (enter(entries_.at(handle).connection)) {
            admitted.push_back(handle);
        }
    }
    std::vector<Arrived> taken;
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
            switch (entries_.at(*handle).awaits) {
            case Awaits::head:
                drop(*handle, AdmissionReport::Reason::headLate);
                break;
            case Awaits::rest:
                drop(*handle, AdmissionReport::Reason::restLate);
                break;
            case Awaits::place:
                drop(*handle, AdmissionReport::Reason::noPlace);
                break;
            }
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
    std::vector<std::shared_ptr<Socket>> left;
    // Which of the arrivals are heads, read once the lock is let go of: the rests were read before.
    std::vector<bool> headArrived;
    {
        std::lock_guard guard(heads_.lock_);
        for (Read& read : reads_) {
            auto found = heads_.entries_.find(read.handle);
            if (found == heads_.entries_.end() || found->second.connection.socket != read.socket) {
                continue; // closed meanwhile to make room for another
            }
            if (!read.bytes) {
                left.push_back(
                    heads_.take(read.handle).connection.socket); // the peer left: nothing to report
                continue;
            }
            Entry& entry = found->second;
            const bool head = entry.awaits == Awaits::head;
            if (head) {
                entry.connection.bytes = std::move(*read.bytes); // the whole head: read by its watch, below
                events_.arrived.push_back(heads_.take(read.handle, Unwatch::byItsWatch).connection);
                headArrived.push_back(true);
            } else if (std::optional<Arrived> arrived =
                           heads_.readRest(read.handle, entry, std::move(*read.bytes))) {
                events_.arrived.push_back(std::move(*arrived));
                headArrived.push_back(false);
            }
        }
    }
    // Closed, read, and off this watch without the lock, which the time that takes would make every other
    // watch wait for. Only this thread waits on this watch, so nothing reports the connections meanwhile.
    reads_.clear(); // holds no socket past the round: the last holder's letting go closes it
    for (const std::shared_ptr<Socket>& socket : left) {
        socket->close();
    }
    for (std::size_t i = 0; i < events_.arrived.size(); ++i) {
        Arrived& arrived = events_.arrived[i];
        if (headArrived[i]) {
            arrived.head = HTTPRequestParser::parseHead(arrived.bytes);
        }
        poller_.forgetReported(*arrived.socket);
    }
}

std::optional<PendingHeads::Arrived> PendingHeads::readRest(SystemHandle handle, Entry& entry,
                                                            std::string bytes) {
    entry.connection.bytes += bytes;
    const std::string_view afterHead =
        std::string_view(entry.connection.bytes).substr(entry.connection.head.head.size);
    switch (entry.rest->take(afterHead)) {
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
    const bool awaited = found->second.awaits != Awaits::place;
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
    holding_ = !heldOrder_.empty();
    return entry;
}

void PendingHeads::drop(SystemHandle handle, AdmissionReport::Reason reason) {
    Entry entry = take(handle);
    entry.connection.socket->close();
    report_.note(reason, entry.connection.socket->remoteAddress().value_or(""));
}

} // namespace vantle
