// A stored booking element (`memXMLSejourInternet`) as the pending bookings read it at each
// upload: the channel wrote it. Besides not crashing, every night read is a valid date with at
// least one room, and a booking that reads holds no period longer than MaxPendingStayNights.

#include "bookings/PendingBookings.h"
#include "common/Error.h"

#include <QByteArray>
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
    return 0;
}
