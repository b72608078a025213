#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace velmora::sim {

// One answer of the simulator.
struct SimulatedResponse {
    int status = 200;
    QByteArray reason = {}; // empty: the standard phrase of the status
    QByteArray body;
    QByteArray contentType = "text/xml; charset=utf-8";
    int delayMs = 0;             // wait before answering; a stop ends the wait
    bool dropConnection = false; // close the connection instead of answering
    // The body sent one byte at a time, this many milliseconds apart (0: all at once).
    int trickleMs = 0;
    // The body sent again and again, without Content-Length, until the client leaves or the
    // simulator stops: an answer that never ends.
    bool endless = false;
    QList<QPair<QByteArray, QByteArray>> headers = {}; // extra headers (Set-Cookie, Location...)
    // A GetBooking answer whose bookings are replaced by every version the path has answered
    // (see BookingHistory), as when the simulator re-serves.
    bool reserve = false;
};

} // namespace velmora::sim
