#pragma once

#include "VantleNodeKit/Transport/MemoryBurst.h"

#include <cstddef>
#include <memory>
#include <mutex>

namespace vantle {

// The bytes that all request bodies being read at one time may hold together. A body takes
// its share before it is read and gives it back once it is freed; when the last share of a
// burst comes back the heap's free memory is returned to the system (with the other bursts
// under way: MemoryBurst), so a burst of uploads leaves nothing resident behind (in a process
// whose threads share one heap: HeapMemory).
class BodyBudget {
public:
    // A share of the budget, given back when it is destroyed.
    class Lease {
    public:
        Lease() = default;
        ~Lease();
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        // Takes `bytes` more; false, with the share unchanged, when the budget has no room.
        [[nodiscard]] bool extend(std::size_t bytes);
        std::size_t bytes() const { return bytes_; }

    private:
        friend class BodyBudget;
        explicit Lease(std::shared_ptr<BodyBudget> budget) : budget_(std::move(budget)) {}
        void release();

        std::shared_ptr<BodyBudget> budget_;
        std::size_t bytes_ = 0;
    };

    static std::shared_ptr<BodyBudget> make(std::size_t capacity);

    // An empty share of this budget, to be extended as a body arrives or is announced.
    Lease lease();
    std::size_t inUse() const;

private:
    explicit BodyBudget(std::size_t capacity) : capacity_(capacity) {}
    bool take(std::size_t bytes);
    void giveBack(std::size_t bytes);

    std::weak_ptr<BodyBudget> self_;
    const std::size_t capacity_;
    mutable std::mutex lock_;
    MemoryBurst inUse_; // guarded by lock_
};

} // namespace vantle
