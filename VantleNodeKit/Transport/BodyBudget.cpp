/*
 * Counts bytes against a fixed capacity and hands them out through leases. A lease shares
 * ownership of the budget, which therefore lives until the last lease lets go of it. extend adds
 * to the lease only what the budget granted, and release gives back exactly that sum, so the two
 * counts stay in step.
 */
#include "VantleNodeKit/Transport/BodyBudget.h"

#include <utility>

namespace vantle {

std::shared_ptr<BodyBudget> BodyBudget::make(std::size_t capacity) {
    std::shared_ptr<BodyBudget> budget(new BodyBudget(capacity));
    budget->self_ = budget;
    return budget;
}

BodyBudget::Lease BodyBudget::lease() {
    return Lease(self_.lock());
}

std::size_t BodyBudget::inUse() const {
    std::lock_guard guard(lock_);
    return inUse_.held();
}

bool BodyBudget::take(std::size_t bytes) {
    std::lock_guard guard(lock_);
    // Subtracting cannot wrap, as held() never passes capacity_, while adding `bytes` to held()
    // could overflow. With a capacity of 100 and 70 held, 30 fits and 31 does not.
    if (bytes > capacity_ - inUse_.held()) {
        return false;
    }
    inUse_.hold(bytes);
    return true;
}

void BodyBudget::giveBack(std::size_t bytes) {
    // Bodies are the node's largest blocks: once a burst of them is over, the memory they took goes back to
    // the system.
    inUse_.release(bytes, lock_);
}

BodyBudget::Lease::~Lease() {
    release();
}

BodyBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

BodyBudget::Lease& BodyBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool BodyBudget::Lease::extend(std::size_t bytes) {
    if (!budget_ || !budget_->take(bytes)) {
        return false;
    }
    bytes_ += bytes;
    return true;
}

void BodyBudget::Lease::release() {
    if (budget_ && bytes_ > 0) {
        budget_->giveBack(std::exchange(bytes_, 0));
    }
    // Without its budget a released lease refuses every later extend.
    budget_.reset();
}

} // namespace vantle
