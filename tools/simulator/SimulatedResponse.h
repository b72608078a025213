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
    int delayMs = 0;                                   // wait before answering; a stop ends the wait
    bool dropConnection = false;                       // close the connection instead of answering
    QList<QPair<QByteArray, QByteArray>> headers = {}; // extra headers (Set-Cookie, Location...)
};

} // namespace velmora::sim
