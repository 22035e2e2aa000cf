#include "VantleNodeKit/Transport/BodyBudget.h"

#include <malloc.h>
#include <utility>

namespace vantle {

namespace {

// glibc keeps freed heap for later allocations; bodies are the node's largest ones, so once none is
// held the memory they took goes back to the system. One trim at a time in the whole process: where
// nothing has allocated through glibc yet (a sanitizer's allocator stands in for it), the first trim
// sets glibc's heap up, and a second trim running beside that set-up reads it half made.
void returnFreedHeap() {
    static std::mutex trimming;
    std::lock_guard guard(trimming);
    ::malloc_trim(0);
}

} // namespace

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
    return inUse_;
}

bool BodyBudget::take(std::size_t bytes) {
    std::lock_guard guard(lock_);
    if (bytes > capacity_ - inUse_) {
        return false;
    }
    inUse_ += bytes;
    return true;
}

void BodyBudget::giveBack(std::size_t bytes) {
    bool drained = false;
    {
        std::lock_guard guard(lock_);
        inUse_ -= bytes;
        drained = inUse_ == 0;
    }
    if (drained) {
        returnFreedHeap();
    }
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
    budget_.reset();
}

} // namespace vantle
