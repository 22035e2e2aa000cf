#pragma once

#include <expected>
#include <utility>

// Passes a failure on. `VANTLE_TRY(expression)` evaluates an std::expected; when it holds an error, the
// enclosing function returns that error (its own std::expected must take it), and otherwise the
// macro is the value (nothing for std::expected<void, E>). Give it a temporary: the value is moved
// out. A GNU statement expression, which g++ and clang both accept.
#define VANTLE_TRY(expression)                                                                             \
    ({                                                                                                     \
        auto&& vantleTried = (expression);                                                                 \
        if (!vantleTried)                                                                                  \
            return std::unexpected(std::move(vantleTried).error());                                        \
        std::move(vantleTried).value();                                                                    \
    })
