/*
 * Marks a copy with the held request's id; the original stays unchanged.
 */
#include "Core/RoutedMessage.h"

namespace vantle {

RoutedMessage RoutedMessage::holding(const UUID& id) const {
    RoutedMessage held = *this;
    held.requestID = id;
    return held;
}

} // namespace vantle
