#pragma once

#include <variant>

// Declares the case queries of a type whose member `value` is a std::variant of its cases:
// `is<Case>()` and `as<Case>()`, a pointer to the case or nullptr. A macro rather than a base class,
// because a base would take the first brace of aggregate initialisation and every
// `SessionDisplay{SessionDisplay::Idle{}}` would need one more pair of braces.
#define VANTLE_VARIANT_CASES                                                                                 \
    template <class Case>                                                                                    \
    bool is() const {                                                                                        \
        return std::holds_alternative<Case>(value);                                                          \
    }                                                                                                        \
    template <class Case>                                                                                    \
    const Case* as() const {                                                                                 \
        return std::get_if<Case>(&value);                                                                    \
    }
