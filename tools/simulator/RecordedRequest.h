#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace velmora::sim {

// One request as the simulator received it.
struct RecordedRequest {
    QByteArray method;
    QString path;                         // the target up to '?', undecoded
    QString query;                        // after '?', raw and undecoded, without the '?'
    QByteArray target;                    // the request target as received
    QMap<QByteArray, QByteArray> headers; // lower-case names; repeated headers joined with ", "
    QByteArray body;                      // chunked bodies already reassembled
};

} // namespace velmora::sim
