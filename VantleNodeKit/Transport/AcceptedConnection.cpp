/*
 * Ends a connection by its stage: in its place it gives that place back and `why` goes unreported;
 * otherwise its socket is closed.
 */
#include "VantleNodeKit/Transport/AcceptedConnection.h"

namespace vantle {

void AcceptedConnection::end(AdmissionReport& report, std::optional<AdmissionReport::Reason> why) {
    if (const auto* inPlace = std::get_if<ConnectionStage::InPlace>(&stage.now)) {
        inPlace->place->leave();
        return;
    }
    socket->close();
    if (why) {
        report.note(*why, socket->remoteAddress().value_or(""));
    }
}

} // namespace vantle
