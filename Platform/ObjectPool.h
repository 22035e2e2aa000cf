#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vantle {

// Objects that are costly to make (a break iterator loads ICU's rules, a parser grows its buffers), kept
// for the next use: each use borrows an idle one, or a new one when none is idle, and gives it back at
// its end. The pool keeps as many as were ever in use at once. One object a thread would need a
// thread_local with a destructor, and the Windows toolchain frees a thread's thread_local storage before
// it runs those destructors.
template <class T>
class ObjectPool {
public:
    using Make = std::function<std::unique_ptr<T>()>;

    explicit ObjectPool(Make make) : make_(std::move(make)) {}
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // One object, the borrower's alone until the loan ends.
    class Loan {
    public:
        ~Loan() { pool_.giveBack(std::move(object_)); }
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;

        T& operator*() const { return *object_; }
        T* operator->() const { return object_.get(); }

    private:
        friend class ObjectPool;
        Loan(ObjectPool& pool, std::unique_ptr<T> object) : pool_(pool), object_(std::move(object)) {}

        ObjectPool& pool_;
        std::unique_ptr<T> object_;
    };

    // Throws what making a new object throws.
    Loan borrow() {
        std::unique_lock guard(lock_);
        if (idle_.empty()) {
            guard.unlock();
            return Loan(*this, make_());
        }
        std::unique_ptr<T> object = std::move(idle_.back());
        idle_.pop_back();
        return Loan(*this, std::move(object));
    }

private:
    void giveBack(std::unique_ptr<T> object) {
        std::lock_guard guard(lock_);
        idle_.push_back(std::move(object));
    }

    const Make make_;
    std::mutex lock_; // guards idle_
    std::vector<std::unique_ptr<T>> idle_;
};

} // namespace vantle
