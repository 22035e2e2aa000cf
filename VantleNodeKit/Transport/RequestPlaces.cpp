#include "VantleNodeKit/Transport/RequestPlaces.h"

#include <tuple>

namespace vantle {

struct RequestPlaces::Shared {
    Shared(Limits limits, Closing closing) : limits(limits), closing(std::move(closing)) {}

    // Whether `proof` holds its share of places; with lock held.
    bool holdsShare(const std::string& proof) const {
        const auto held = byProof.find(proof);
        return held != byProof.end() && held->second >= limits.perProof;
    }

    const Limits limits;
    const Closing closing;
    mutable std::mutex lock;
    std::list<Place*> taken;                                       // guarded by lock
    std::unordered_map<std::string, std::size_t> byProof;          // guarded by lock
    std::unordered_map<std::string, std::size_t> unprovenByAddress; // guarded by lock
};

RequestPlaces::RequestPlaces(Limits limits, Closing closing)
    : shared_(std::make_shared<Shared>(limits, std::move(closing))) {}

std::shared_ptr<RequestPlaces::Place> RequestPlaces::enter(const std::shared_ptr<Socket>& socket,
                                                           const std::string& address,
                                                           std::optional<std::string> proof, Next next,
                                                           Clock::time_point now) {
    std::shared_ptr<Socket> closed;
    std::string closedAddress;
    // Made before the lock that every accepting thread takes, so that the lock is not held through an
    // allocation; a place refused goes away after the lock is let go, which its leaving takes.
    std::shared_ptr<Place> place(new Place(shared_, socket, address, std::move(proof), next, now));
    {
        std::lock_guard guard(shared_->lock);
        if (place->proof_ && shared_->holdsShare(*place->proof_)) {
            return nullptr;
        }
        if (shared_->taken.size() >= shared_->limits.total) {
            Place* making = victim();
            if (!making) {
                return nullptr;
            }
            // The closed connection's thread gives nothing back when it ends: its place is the
            // newcomer's now.
            making->count(-1);
            closed = making->socket_;
            closedAddress = making->address_;
        }
        place->count(+1);
    }
    if (closed) {
        closed->close();
        shared_->closing(AdmissionReport::Reason::madeRoom, closedAddress);
    }
    return place;
}

std::size_t RequestPlaces::size() const {
    std::lock_guard guard(shared_->lock);
    return shared_->taken.size();
}

bool RequestPlaces::holdsShare(const std::string& proof) const {
    std::lock_guard guard(shared_->lock);
    return shared_->holdsShare(proof);
}

RequestPlaces::Place* RequestPlaces::victim() const {
    Place* chosen = nullptr;
    const auto crowd = [&](const Place& place) { return shared_->unprovenByAddress.at(place.address_); };
    for (Place* place : shared_->taken) {
        if (place->proof_ || place->state_ == Next::answer) {
            continue;
        }
        if (!chosen || std::tuple(crowd(*place), chosen->since_) > std::tuple(crowd(*chosen), place->since_)) {
            chosen = place;
        }
    }
    return chosen;
}

RequestPlaces::Place::Place(std::shared_ptr<Shared> shared, std::shared_ptr<Socket> socket, std::string address,
                            std::optional<std::string> proof, Next next, Clock::time_point now)
    : shared_(std::move(shared)), socket_(std::move(socket)), address_(std::move(address)),
      proof_(std::move(proof)), state_(next), since_(now) {}

RequestPlaces::Place::~Place() {
    if (!left_) {
        leave();
    }
}

void RequestPlaces::Place::count(int by) {
    counted_ = by > 0;
    if (counted_) {
        self_ = shared_->taken.insert(shared_->taken.end(), this);
    } else {
        shared_->taken.erase(self_);
    }
    auto& counts = proof_ ? shared_->byProof : shared_->unprovenByAddress;
    const std::string& key = proof_ ? *proof_ : address_;
    if ((counts[key] += by) == 0) {
        counts.erase(key);
    }
}

void RequestPlaces::Place::turnTo(Next next, Clock::time_point now) {
    std::lock_guard guard(shared_->lock);
    state_ = next;
    since_ = now;
}

void RequestPlaces::Place::awaitPeer(Clock::time_point now) {
    turnTo(Next::awaitPeer, now);
}

void RequestPlaces::Place::answer() {
    turnTo(Next::answer, Clock::now());
}

void RequestPlaces::Place::send(Clock::time_point now) {
    turnTo(Next::send, now);
}

bool RequestPlaces::Place::prove(std::string proof) {
    {
        std::lock_guard guard(shared_->lock);
        if (proof_ || !counted_) {
            return true; // proven before, or given back already: nothing counts anew
        }
        if (!shared_->holdsShare(proof)) {
            count(-1);
            proof_ = std::move(proof);
            count(+1);
            return true;
        }
    }
    // Heard outside the lock that every accepting thread takes.
    shared_->closing(AdmissionReport::Reason::overShare, address_);
    return false;
}

void RequestPlaces::Place::leave() {
    {
        std::lock_guard guard(shared_->lock);
        if (counted_) {
            count(-1);
        }
    }
    left_ = true; // nothing counts a place again once it is out
}

} // namespace vantle
