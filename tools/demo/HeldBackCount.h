#pragma once

#include "tools/demo/DemoHotel.h"
#include "tools/demo/DemoSettings.h"
#include "tools/demo/ExpectedOutcome.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace velmora::demo {

// What bookings downloaded but not yet taken in (the active "Create" rows of t_SejourInternet)
// must change in an upload and when a booking is stored, counted room by room from the demo's
// own lists.

// The hotel's free rooms of `type` on the room-type column `column` (1 to 3) on `day`: its rooms
// of that type valid that day and held by no reservation of a live stay with a partner.
int hotelFreeRooms(const DemoHotel &hotel, int column, const QString &type, const QDate &day);

// The type on `column` that a booking's room id, a value of `bookingColumn`, stands for on
// `night`: the id itself on the same column; on another, the value of `column` shared by every
// room that has the id on `bookingColumn` and is valid that night. Nothing when no room has the
// id, when no such room is valid or when they do not share one value.
std::optional<QString> pendingType(const DemoHotel &hotel, int bookingColumn, const QString &roomId,
                                   int column, const QDate &night);

struct UploadCount {
    QList<ExpectedAvailability> rows; // per type, then per day
    int bookingsHeldBack = 0;         // pending bookings that hold a room on at least one row
};

// One upload of `channel` while `stays` is the content of t_SejourInternet: the hotel's counts
// of its window, each lowered by the rooms that the pending bookings hold on its type and day.
UploadCount countUpload(const DemoHotel &hotel, const DemoChannel &channel, const QDate &today,
                        const QList<ExpectedStay> &stays, int step);

// The alert line for the booking just stored as `stays[stored]` on `channel`, when it is pending
// and one of its nights has fewer free rooms than it takes: the hotel's count of its type less
// what the other pending bookings (other references) hold. The first such night is named.
std::optional<QString> overbookingAlert(const DemoHotel &hotel, const DemoChannel &channel,
                                        const QList<ExpectedStay> &stays, qsizetype stored);

} // namespace velmora::demo
