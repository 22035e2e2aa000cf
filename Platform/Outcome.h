#pragma once

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantle {

// What a piece of work ended with: its value or its error, handed over once with take().
template <class T>
class Outcome {
public:
    template <class U>
    void setValue(U&& value) {
        state.template emplace<1>(std::forward<U>(value));
    }
    void setError(std::exception_ptr error) { state.template emplace<2>(std::move(error)); }
    bool ready() const { return state.index() != 0; }

    // The value, or the error rethrown.
    T take() {
        if (state.index() == 2)
            std::rethrow_exception(std::get<2>(state));
        return std::move(std::get<1>(state));
    }

private:
    std::variant<std::monostate, T, std::exception_ptr> state;
};

template <>
class Outcome<void> {
public:
    void setValue() { done = true; }
    void setError(std::exception_ptr exception) {
        error = std::move(exception);
        done = true;
    }
    bool ready() const { return done; }

    void take() {
        if (error)
            std::rethrow_exception(error);
    }

private:
    std::exception_ptr error;
    bool done = false;
};

// Calls fn and keeps what it returns or throws.
template <class F>
Outcome<std::invoke_result_t<F&>> outcomeOf(F& fn) {
    Outcome<std::invoke_result_t<F&>> outcome;
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            fn();
            outcome.setValue();
        } else {
            outcome.setValue(fn());
        }
    } catch (...) {
        outcome.setError(std::current_exception());
    }
    return outcome;
}

} // namespace vantle
