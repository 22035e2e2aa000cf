#include "VantleNodeKit/Transport/PendingHeads.h"

#include "Platform/SocketError.h"

#include <algorithm>

namespace vantle {
namespace {

// What one read takes of a rest awaited: all of a small body or first message at once.
constexpr std::size_t restReadSize = 65536;

} // namespace

PendingHeads::PendingHeads(Limits limits, const std::shared_ptr<Socket>& listener, AdmissionReport& report)
    : limits_(limits), report_(report), listener_(listener->handle()) {
    poller_.watchShared(*listener);
}

PendingHeads::~PendingHeads() {
    while (!entries_.empty()) {
        take(entries_.begin()->first).connection.socket->close();
    }
}

std::optional<PendingHeads::Arrived> PendingHeads::add(std::shared_ptr<Socket> socket, Clock::time_point now,
                                                       AcceptedOn thread) {
    std::optional<std::string> bytes;
    try {
        bytes = socket->read(HTTPRequestParser::maxHeaderBytes + 1, Socket::Waiting::no);
    } catch (const SocketError&) {
    }
    if (!bytes) {
        socket->close();
        return std::nullopt;
    }
    HTTPRequestParser::HeadResult head;
    if (!bytes->empty()) {
        head = HTTPRequestParser::parseHead(*bytes);
        if (head.status != HTTPRequestParser::Status::incomplete) {
            return Arrived{std::move(socket), std::move(head), std::move(*bytes), now};
        }
    }
    if (thread == AcceptedOn::anotherThread) {
        handOver(Arrived{std::move(socket), std::move(head), std::move(*bytes), now});
    } else {
        watchHead(std::move(socket), std::move(*bytes), now);
    }
    return std::nullopt;
}

void PendingHeads::handOver(Arrived connection) {
    std::shared_ptr<Socket> givesWay;
    {
        std::lock_guard guard(handedOverLock_);
        // A flood accepted while the waiting thread gets no time still gives way, oldest first.
        if (handedOver_.size() >= limits_.total) {
            givesWay = std::move(handedOver_.front().socket);
            handedOver_.pop_front();
        }
        handedOver_.push_back(std::move(connection));
    }
    if (givesWay) {
        givesWay->close();
        report_.note(AdmissionReport::Reason::crowdedOut, givesWay->remoteAddress().value_or(""));
    }
    poller_.wake();
}

void PendingHeads::watchHead(std::shared_ptr<Socket> socket, std::string bytes, Clock::time_point now) {
    try {
        poller_.watch(*socket);
    } catch (const SocketError&) {
        socket->close();
        return;
    }
    const SystemHandle handle = socket->handle();
    insert(handle, Entry{Arrived{std::move(socket), {}, std::move(bytes), now}, Awaits::head,
                             now + limits_.headDeadline});
}

void PendingHeads::awaitRest(Arrived arrived, RequestRest rest, Clock::time_point deadline) {
    try {
        poller_.watch(*arrived.socket);
    } catch (const SocketError&) {
        arrived.socket->close();
        return;
    }
    const SystemHandle handle = arrived.socket->handle();
    insert(handle, Entry{std::move(arrived), Awaits::rest, deadline, {}, {}, {}, std::move(rest)});
}

void PendingHeads::hold(Arrived arrived, Clock::time_point now) {
    const SystemHandle handle = arrived.socket->handle();
    const Clock::time_point from = arrived.restAwaited ? now : arrived.accepted;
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
    deadlines_.emplace(entry.deadline, handle);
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
    crowds_.insert(
        Crowd{sameAddress->second.size(), entries_.at(sameAddress->second.front()).connection.accepted, address});
}

std::vector<PendingHeads::Arrived> PendingHeads::takeHeld(const std::function<bool(const Arrived& held)>& enter) {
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

PendingHeads::Events PendingHeads::wait() {
    Events events;
    for (const SystemHandle handle : poller_.wait(firstDeadline())) {
        if (handle == listener_) {
            events.listenerReadable = true;
        } else if (std::optional<Arrived> arrived = readFrom(handle)) {
            events.arrived.push_back(std::move(*arrived));
        }
    }
    std::deque<Arrived> handedOver;
    {
        std::lock_guard guard(handedOverLock_);
        handedOver.swap(handedOver_);
    }
    for (Arrived& connection : handedOver) {
        if (connection.head.status == HTTPRequestParser::Status::incomplete) {
            watchHead(std::move(connection.socket), std::move(connection.bytes), connection.accepted);
        } else {
            events.arrived.push_back(std::move(connection));
        }
    }
    closeExpired(Clock::now());
    return events;
}

void PendingHeads::wake() {
    poller_.wake();
}

std::optional<PendingHeads::Clock::time_point> PendingHeads::firstDeadline() const {
    if (deadlines_.empty()) {
        return std::nullopt; // nothing can expire: only an arrival or a wake ends the wait
    }
    return deadlines_.begin()->first;
}

void PendingHeads::closeExpired(Clock::time_point now) {
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        const SystemHandle handle = deadlines_.begin()->second;
        switch (entries_.at(handle).awaits) {
        case Awaits::head:
            drop(handle, AdmissionReport::Reason::headLate);
            break;
        case Awaits::rest:
            drop(handle, AdmissionReport::Reason::restLate);
            break;
        case Awaits::place:
            drop(handle, AdmissionReport::Reason::noPlace);
            break;
        }
    }
}

std::optional<PendingHeads::Arrived> PendingHeads::readFrom(SystemHandle handle) {
    auto found = entries_.find(handle);
    if (found == entries_.end()) {
        return std::nullopt; // closed earlier in this round
    }
    Entry& entry = found->second;
    // One byte past the longest head is enough to tell that it is too long; a rest tells itself.
    const std::size_t wanted =
        entry.awaits == Awaits::head ? HTTPRequestParser::maxHeaderBytes + 1 - entry.connection.bytes.size() : restReadSize;
    std::optional<std::string> bytes;
    try {
        bytes = entry.connection.socket->read(wanted);
    } catch (const SocketError&) {
    }
    if (!bytes) {
        take(handle).connection.socket->close(); // the peer left: nothing to report
        return std::nullopt;
    }
    return entry.awaits == Awaits::head ? readHead(handle, entry, std::move(*bytes))
                                        : readRest(handle, entry, std::move(*bytes));
}

std::optional<PendingHeads::Arrived> PendingHeads::readHead(SystemHandle handle, Entry& entry, std::string bytes) {
    entry.connection.bytes += bytes;
    HTTPRequestParser::HeadResult head = HTTPRequestParser::parseHead(entry.connection.bytes, entry.search);
    if (head.status == HTTPRequestParser::Status::incomplete) {
        return std::nullopt;
    }
    Arrived arrived = take(handle).connection;
    arrived.head = std::move(head);
    return arrived;
}

std::optional<PendingHeads::Arrived> PendingHeads::readRest(SystemHandle handle, Entry& entry, std::string bytes) {
    entry.connection.bytes += bytes;
    const std::string_view afterHead = std::string_view(entry.connection.bytes).substr(entry.connection.head.head.size);
    switch (entry.rest->take(afterHead)) {
    case RequestRest::Progress::awaiting:
        return std::nullopt;
    case RequestRest::Progress::overflowed:
        drop(handle, AdmissionReport::Reason::restOverflowed);
        return std::nullopt;
    case RequestRest::Progress::whole:
        break;
    }
    return take(handle).connection;
}

PendingHeads::Entry PendingHeads::take(SystemHandle handle) {
    auto found = entries_.find(handle);
    const std::string address = found->second.connection.socket->remoteAddress().value_or("");
    const bool awaited = found->second.awaits != Awaits::place;
    if (awaited) {
        unrankCrowd(address);
    }
    Entry entry = std::move(found->second);
    entries_.erase(found);
    deadlines_.erase({entry.deadline, handle});
    if (awaited) {
        poller_.forget(*entry.connection.socket);
        byAddress_.at(address).erase(entry.inAddress);
        rankCrowd(address);
    } else {
        heldOrder_.erase(entry.inHeld);
    }
    return entry;
}

void PendingHeads::drop(SystemHandle handle, AdmissionReport::Reason reason) {
    Entry entry = take(handle);
    entry.connection.socket->close();
    report_.note(reason, entry.connection.socket->remoteAddress().value_or(""));
}

} // namespace vantle
