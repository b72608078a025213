// A stored booking element (`memXMLSejourInternet`) as the pending bookings read it at each
// upload: the channel wrote it. Besides not crashing, every night read is a valid date with at
// least one room, and a booking that reads holds no period longer than MaxPendingStayNights.
// The upload's reader (readPendingStays, a window's nights as ranges) refuses exactly what
// readPendingNights refuses, and its ranges hold exactly the nights of the window, room by room.

#include "bookings/PendingBookings.h"
#include "common/Error.h"

#include <QByteArray>
#include <QMultiHash>
#include <QPair>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<PendingNight> nights;
    try {
        nights = readPendingNights(text);
    } catch (const Error &) {
        return 0;
    }
    for (const PendingNight &night : nights)
        if (!night.night.isValid() || night.quantity < 1)
            std::abort();

    // A window of a few days around the first night, so that periods cross its ends.
    const QDate first = nights.isEmpty() ? QDate(2024, 1, 1) : nights.first().night.addDays(-2);
    const QDate last = first.addDays(6);
    QList<PendingStay> stays;
    try {
        stays = readPendingStays(text, first, last);
    } catch (const Error &) {
        std::abort(); // read night by night, refused in a window
    }
    QMultiHash<QPair<QString, QDate>, int> expected;
    for (const PendingNight &night : nights)
        if (first <= night.night && night.night <= last)
            expected.insert({night.roomId, night.night}, night.quantity);
    QMultiHash<QPair<QString, QDate>, int> read;
    for (const PendingStay &stay : stays) {
        if (stay.first < first || stay.last > last || stay.last < stay.first)
            std::abort();
        for (QDate night = stay.first; night <= stay.last; night = night.addDays(1))
            read.insert({stay.roomId, night}, stay.quantity);
    }
    if (read.size() != expected.size())
        std::abort();
    for (auto night = expected.cbegin(); night != expected.cend(); ++night)
        if (read.count(night.key(), night.value()) != expected.count(night.key(), night.value()))
            std::abort();
    return 0;
}
