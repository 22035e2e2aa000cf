#include "VantleNodeKit/Transport/PendingHeads.h"

#include "Platform/SocketError.h"

namespace vantle {
PendingHeads::PendingHeads(Limits limits, const std::shared_ptr<Socket>& listener)
    : limits_(limits), listenerDescriptor_(listener->descriptor()) {
    poller_.watchShared(*listener);
}

PendingHeads::~PendingHeads() {
    while (evictOldest()) {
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
    const int descriptor = socket->descriptor();
    insert(descriptor, Entry{std::move(socket), std::move(bytes), now, {}, {}, std::nullopt});
}

void PendingHeads::hold(Arrived arrived) {
    const int descriptor = arrived.socket->descriptor();
    insert(descriptor, Entry{std::move(arrived.socket), std::move(arrived.bytes), arrived.accepted, {}, {},
                             std::move(arrived.head)});
}

void PendingHeads::insert(int descriptor, Entry entry) {
    const std::string address = entry.socket->remoteAddress().value_or("");
    if (auto sameAddress = byAddress_.find(address);
        sameAddress != byAddress_.end() && sameAddress->second.size() >= limits_.perAddress) {
        drop(sameAddress->second.front());
    }
    if (entries_.size() >= limits_.total) {
        evictOldest();
    }
    // A held connection was accepted before the heads that came in since; the deadlines and
    // the oldest giving way rely on this order.
    const auto acceptedAfter = [&](const std::list<int>& order) {
        auto place = order.end();
        while (place != order.begin() && entries_.at(*std::prev(place)).accepted > entry.accepted) {
            --place;
        }
        return place;
    };
    entry.inArrivals = arrivals_.insert(acceptedAfter(arrivals_), descriptor);
    std::list<int>& sameAddress = byAddress_[address];
    entry.inAddress = sameAddress.insert(acceptedAfter(sameAddress), descriptor);
    held_ += entry.head.has_value();
    entries_.emplace(descriptor, std::move(entry));
}

std::vector<PendingHeads::Arrived>
PendingHeads::takeHeld(const std::function<bool(const std::string& address)>& enter) {
    if (held_ == 0) {
        return {}; // no need to go through the heads
    }
    std::vector<int> admitted;
    for (const int descriptor : arrivals_) {
        const Entry& entry = entries_.at(descriptor);
        if (entry.head && enter(entry.socket->remoteAddress().value_or(""))) {
            admitted.push_back(descriptor);
        }
    }
    std::vector<Arrived> taken;
    for (const int descriptor : admitted) {
        Entry entry = take(descriptor);
        taken.push_back(
            Arrived{std::move(entry.socket), std::move(*entry.head), std::move(entry.bytes), entry.accepted});
    }
    return taken;
}

PendingHeads::Events PendingHeads::wait() {
    Events events;
    for (const int descriptor : poller_.wait(firstDeadline())) {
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
    return entries_.at(arrivals_.front()).accepted + limits_.headDeadline;
}

bool PendingHeads::evictOldest() {
    if (arrivals_.empty()) {
        return false;
    }
    drop(arrivals_.front());
    return true;
}

void PendingHeads::closeExpired(Clock::time_point now) {
    while (!arrivals_.empty() && entries_.at(arrivals_.front()).accepted + limits_.headDeadline <= now) {
        drop(arrivals_.front());
    }
}

std::optional<PendingHeads::Arrived> PendingHeads::readFrom(int descriptor) {
    auto found = entries_.find(descriptor);
    if (found == entries_.end()) {
        return std::nullopt; // closed earlier in this round
    }
    Entry& entry = found->second;
    std::optional<std::string> bytes;
    try {
        // One byte past the longest head is enough to tell that it is too long.
        bytes = entry.socket->read(HTTPRequestParser::maxHeaderBytes + 1 - entry.bytes.size());
    } catch (const SocketError&) {
    }
    if (!bytes) {
        drop(descriptor);
        return std::nullopt;
    }
    entry.bytes += *bytes;
    HTTPRequestParser::HeadResult head = HTTPRequestParser::parseHead(entry.bytes, entry.search);
    if (head.status == HTTPRequestParser::Status::incomplete) {
        return std::nullopt;
    }
    Entry taken = take(descriptor);
    return Arrived{std::move(taken.socket), std::move(head), std::move(taken.bytes), taken.accepted};
}

PendingHeads::Entry PendingHeads::take(int descriptor) {
    auto found = entries_.find(descriptor);
    Entry entry = std::move(found->second);
    entries_.erase(found);
    if (entry.head) {
        --held_;
    } else {
        poller_.forget(*entry.socket);
    }
    arrivals_.erase(entry.inArrivals);
    const std::string address = entry.socket->remoteAddress().value_or("");
    auto sameAddress = byAddress_.find(address);
    sameAddress->second.erase(entry.inAddress);
    if (sameAddress->second.empty()) {
        byAddress_.erase(sameAddress);
    }
    return entry;
}

void PendingHeads::drop(int descriptor) {
    take(descriptor).socket->close();
}

} // namespace vantle
