#pragma once

#include "tools/simulator/SimulatedResponse.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <mutex>

namespace velmora::sim {

// What each GetBooking path of the simulator has ever answered, so that it can serve it all
// again, as a channel without acknowledgements does: such a channel answers every GetBooking
// with its whole history, every version of every booking, in the order it first served them.
//
// Every answer passed to it (SimulatorState passes them while it keeps the history) to a
// ".../GetBooking" path, with status 200 and a `bookings` element, is recorded, re-served or
// not, so that a re-serving started later serves what was served before it. A version is a `booking` element,
// kept once: the same text again is the same version. All members may be called from any thread.
class BookingHistory {
public:
    // Records the bookings of `response`, the answer to `path`; with `reserve`, returns the
    // same answer with the bookings of its first `bookings` element replaced by the path's whole
    // history (this answer's new versions included, last). Any other answer is returned as is.
    SimulatedResponse pass(const QString &path, SimulatedResponse response, bool reserve);

    // The versions recorded for `path`, in order, each the text of one `booking` element.
    QList<QByteArray> versions(const QString &path) const;

private:
    struct Path {
        QList<QByteArray> versions;
        QSet<QByteArray> known;
    };

    mutable std::mutex m_mutex;
    QHash<QString, Path> m_paths;
};

} // namespace velmora::sim
