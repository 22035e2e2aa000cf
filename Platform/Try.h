#pragma once

#include <expected>
#include <utility>

// Passes a failure on. `VANTLE_TRY(expression)` evaluates an std::expected; when it holds an error, the
// enclosing function returns that error (its own std::expected must take it), and otherwise the
// macro is the value (nothing for std::expected<void, E>). Give it a temporary: the value is moved
// out. A GNU statement expression, which g++ and clang both accept.
#define VANTLE_TRY(expression) VANTLE_TRY_ENDING_WITH(return, expression)

// The same inside a coroutine, which passes the error on with co_return. Await first and give the
// macro the result: g++ 12 stops with an internal error on a co_await inside a statement expression.
#define VANTLE_CO_TRY(expression) VANTLE_TRY_ENDING_WITH(co_return, expression)

#define VANTLE_TRY_ENDING_WITH(returning, expression)                                                        \
    ({                                                                                                       \
        auto&& vantleTried = (expression);                                                                   \
        if (!vantleTried)                                                                                    \
            returning std::unexpected(std::move(vantleTried).error());                                       \
        std::move(vantleTried).value();                                                                      \
    })
