#include "VantleNodeKit/Transport/PendingHeads.h"

#include "Platform/SocketError.h"

#include <algorithm>

namespace vantle {

PendingHeads::PendingHeads(Limits limits, const std::shared_ptr<Socket>& listener, AdmissionReport& report)
    : limits_(limits), report_(report), listenerDescriptor_(listener->handle()) {
    poller_.watchShared(*listener);
}

PendingHeads::~PendingHeads() {
    while (!arrivals_.empty()) {
        take(arrivals_.front()).connection.socket->close();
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
    const SystemHandle descriptor = socket->handle();
    insert(descriptor, Entry{Arrived{std::move(socket), {}, std::move(bytes), now}, false, {}, {}});
}

void PendingHeads::hold(Arrived arrived) {
    const SystemHandle descriptor = arrived.socket->handle();
    insert(descriptor, Entry{std::move(arrived), true, {}, {}});
}

void PendingHeads::insert(SystemHandle descriptor, Entry entry) {
    const std::string address = entry.connection.socket->remoteAddress().value_or("");
    if (entry.held) {
        if (held_ >= limits_.total) {
            const auto oldestHeld =
                std::ranges::find_if(arrivals_, [&](SystemHandle other) { return entries_.at(other).held; });
            drop(*oldestHeld, AdmissionReport::Reason::noPlace);
        }
    } else {
        if (entries_.size() - held_ >= limits_.total) {
            drop(byAddress_.at(std::prev(crowds_.end())->address).front(), AdmissionReport::Reason::crowdedOut);
        }
    }
    // A held connection was accepted before the heads that came in since; the deadlines and
    // the oldest giving way rely on this order.
    const auto acceptedAfter = [&](const std::list<SystemHandle>& order) {
        auto place = order.end();
        while (place != order.begin() &&
               entries_.at(*std::prev(place)).connection.accepted > entry.connection.accepted) {
            --place;
        }
        return place;
    };
    entry.inArrivals = arrivals_.insert(acceptedAfter(arrivals_), descriptor);
    if (entry.held) {
        ++held_;
    } else {
        unrankCrowd(address);
        std::list<SystemHandle>& sameAddress = byAddress_[address];
        entry.inAddress = sameAddress.insert(acceptedAfter(sameAddress), descriptor);
    }
    const bool awaited = !entry.held;
    entries_.emplace(descriptor, std::move(entry));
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
    if (held_ == 0) {
        return {}; // no need to go through the heads
    }
    std::vector<SystemHandle> admitted;
    for (const SystemHandle descriptor : arrivals_) {
        const Entry& entry = entries_.at(descriptor);
        if (entry.held && enter(entry.connection)) {
            admitted.push_back(descriptor);
        }
    }
    std::vector<Arrived> taken;
    for (const SystemHandle descriptor : admitted) {
        taken.push_back(take(descriptor).connection);
    }
    return taken;
}

PendingHeads::Events PendingHeads::wait() {
    Events events;
    for (const SystemHandle descriptor : poller_.wait(firstDeadline())) {
        if (descriptor == listenerDescriptor_) {
            events.listenerReadable = true;
        } else if (std::optional<Arrived> arrived = readFrom(descriptor)) {
            events.heads.push_back(std::move(*arrived));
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
            events.heads.push_back(std::move(connection));
        }
    }
    closeExpired(Clock::now());
    return events;
}

void PendingHeads::wake() {
    poller_.wake();
}

std::optional<PendingHeads::Clock::time_point> PendingHeads::firstDeadline() const {
    if (arrivals_.empty()) {
        return std::nullopt; // nothing can expire: only an arrival or a wake ends the wait
    }
    return entries_.at(arrivals_.front()).connection.accepted + limits_.headDeadline;
}

void PendingHeads::closeExpired(Clock::time_point now) {
    while (!arrivals_.empty() && *firstDeadline() <= now) {
        const SystemHandle descriptor = arrivals_.front();
        drop(descriptor,
             entries_.at(descriptor).held ? AdmissionReport::Reason::noPlace : AdmissionReport::Reason::headLate);
    }
}

std::optional<PendingHeads::Arrived> PendingHeads::readFrom(SystemHandle descriptor) {
    auto found = entries_.find(descriptor);
    if (found == entries_.end()) {
        return std::nullopt; // closed earlier in this round
    }
    Arrived& connection = found->second.connection;
    std::optional<std::string> bytes;
    try {
        // One byte past the longest head is enough to tell that it is too long.
        bytes = connection.socket->read(HTTPRequestParser::maxHeaderBytes + 1 - connection.bytes.size());
    } catch (const SocketError&) {
    }
    if (!bytes) {
        take(descriptor).connection.socket->close(); // the peer left: nothing to report
        return std::nullopt;
    }
    connection.bytes += *bytes;
    HTTPRequestParser::HeadResult head = HTTPRequestParser::parseHead(connection.bytes, found->second.search);
    if (head.status == HTTPRequestParser::Status::incomplete) {
        return std::nullopt;
    }
    Arrived arrived = take(descriptor).connection;
    arrived.head = std::move(head);
    return arrived;
}

PendingHeads::Entry PendingHeads::take(SystemHandle descriptor) {
    auto found = entries_.find(descriptor);
    const std::string address = found->second.connection.socket->remoteAddress().value_or("");
    if (!found->second.held) {
        unrankCrowd(address);
    }
    Entry entry = std::move(found->second);
    entries_.erase(found);
    arrivals_.erase(entry.inArrivals);
    if (entry.held) {
        --held_;
    } else {
        poller_.forget(*entry.connection.socket);
        byAddress_.at(address).erase(entry.inAddress);
        rankCrowd(address);
    }
    return entry;
}

void PendingHeads::drop(SystemHandle descriptor, AdmissionReport::Reason reason) {
    Entry entry = take(descriptor);
    entry.connection.socket->close();
    report_.note(reason, entry.connection.socket->remoteAddress().value_or(""));
}

} // namespace vantle
