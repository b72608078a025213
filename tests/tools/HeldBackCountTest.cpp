#include "tools/demo/HeldBackCount.h"

#include <gtest/gtest.h>

using namespace velmora::demo;

namespace {

// Four days from 10 March 2024. Room 1 is reserved on the 11th. On the second column, DBL rooms
// are all STD, while TWN rooms are STD and SUP; the suite closes on the 12th.
const QDate Today(2024, 3, 10);

DemoRoom room(int id, const QString &type1, const QString &type2, const QDate &until = QDate(2099, 1, 1)) {
    DemoRoom r;
    r.id = id;
    r.name = QString::number(id);
    r.types[0] = type1;
    r.types[1] = type2;
    r.types[2] = QStringLiteral("A");
    r.validFrom = QDate(2020, 1, 1);
    r.validUntil = until;
    return r;
}

DemoHotel smallHotel() {
    DemoHotel hotel;
    hotel.rooms = {room(1, "DBL", "STD"), room(2, "DBL", "STD"), room(3, "TWN", "STD"), room(4, "TWN", "SUP"),
                   room(5, "STE", "SUI", QDate(2024, 3, 12))};
    hotel.partners = {{1, QStringLiteral("Direct")}};
    hotel.stays = {{10, 1, QStringLiteral("C")}};
    hotel.reservations = {{20, 10, 1, QDate(2024, 3, 11), QDate(2024, 3, 12)}};
    return hotel;
}

ExpectedStay pending(const QString &reference, int column, const QList<BookedNight> &nights,
                     bool active = true) {
    ExpectedStay stay;
    stay.channel = QStringLiteral("AVAILPRO");
    stay.reference = reference;
    stay.action = QStringLiteral("Create");
    stay.active = active;
    stay.roomType = column;
    stay.nights = nights;
    return stay;
}

DemoChannel uploading(int column) {
    DemoChannel channel;
    channel.id = QStringLiteral("AVAILPRO");
    channel.roomTypeIndex = column;
    channel.dayCount = 3;
    return channel;
}

// The rows that pending bookings lower, as "type day: hotel - held = sent".
QStringList lowered(const UploadCount &count) {
    QStringList rows;
    for (const ExpectedAvailability &a : count.rows)
        if (a.pendingRooms > 0)
            rows << QStringLiteral("%1 %2: %3 - %4 = %5")
                        .arg(a.type, a.date.toString(QStringLiteral("dd")))
                        .arg(a.hotelCount)
                        .arg(a.pendingRooms)
                        .arg(a.quantity);
    return rows;
}

struct HoldBackCase {
    const char *name;
    int uploadColumn;
    QList<ExpectedStay> stays;
    QStringList lowered;
    int bookingsHeldBack;
};

TEST(HeldBackCount, LowersTheUploadByThePendingRooms) {
    const QDate d10(2024, 3, 10), d11(2024, 3, 11), d12(2024, 3, 12), d20(2024, 3, 20);
    const QList<HoldBackCase> cases{
        {"same column, one night", 1, {pending("A-1", 1, {{d11, "DBL", 1}})}, {"DBL 11: 1 - 1 = 0"}, 1},
        {"same column, two nights",
         1,
         {pending("A-1", 1, {{d10, "TWN", 1}, {d11, "TWN", 1}})},
         {"TWN 10: 2 - 1 = 1", "TWN 11: 2 - 1 = 1"},
         1},
        {"two rooms where one is free: never below 0",
         1,
         {pending("A-1", 1, {{d11, "DBL", 2}})},
         {"DBL 11: 1 - 2 = 0"},
         1},
        {"two bookings on one night",
         1,
         {pending("A-1", 1, {{d10, "DBL", 1}}), pending("A-2", 1, {{d10, "DBL", 1}})},
         {"DBL 10: 2 - 2 = 0"},
         2},
        {"another column whose rooms share one type",
         2,
         {pending("C-1", 1, {{d10, "DBL", 1}})},
         {"STD 10: 3 - 1 = 2"},
         1},
        {"another column whose rooms do not share one type",
         2,
         {pending("C-1", 1, {{d10, "TWN", 1}})},
         {},
         0},
        {"a room that closes: its type on the nights it is valid",
         2,
         {pending("C-1", 1, {{d11, "STE", 1}, {d12, "STE", 1}})},
         {"SUI 11: 1 - 1 = 0"},
         1},
        {"taken in by the hotel application", 1, {pending("A-1", 1, {{d11, "DBL", 1}}, false)}, {}, 0},
        {"a night after the window", 1, {pending("A-1", 1, {{d20, "DBL", 1}})}, {}, 0},
        {"a room id that no room has", 1, {pending("A-1", 1, {{d10, "XXX", 1}})}, {}, 0},
    };
    const DemoHotel hotel = smallHotel();
    for (const HoldBackCase &c : cases) {
        SCOPED_TRACE(c.name);
        const UploadCount count = countUpload(hotel, uploading(c.uploadColumn), Today, c.stays, 2);
        EXPECT_EQ(lowered(count), c.lowered);
        EXPECT_EQ(count.bookingsHeldBack, c.bookingsHeldBack);
    }
}

TEST(HeldBackCount, AlertsWhenTheNightHasNoFreeRoomLeft) {
    const QDate d10(2024, 3, 10), d11(2024, 3, 11);
    struct AlertCase {
        const char *name;
        QList<ExpectedStay> stays; // the last one was just stored
        QString alert;
    };
    const QList<AlertCase> cases{
        {"the last room held by another booking",
         {pending("A-1", 1, {{d11, "DBL", 1}}), pending("A-2", 1, {{d10, "DBL", 1}, {d11, "DBL", 1}})},
         "AVAILPRO : surréservation : réservation A-2, type DBL, nuit du 11/03/2024 : 0 chambre(s) libre(s) "
         "pour "
         "1 demandée(s)."},
        {"two rooms where one is free",
         {pending("A-2", 1, {{d11, "DBL", 2}})},
         "AVAILPRO : surréservation : réservation A-2, type DBL, nuit du 11/03/2024 : 1 chambre(s) libre(s) "
         "pour "
         "2 demandée(s)."},
        {"a free night", {pending("A-1", 1, {{d10, "DBL", 1}}), pending("A-2", 1, {{d10, "DBL", 1}})}, {}},
        {"a booking downloaded again does not take its own room",
         {pending("A-1", 1, {{d11, "DBL", 1}}), pending("A-1", 1, {{d11, "DBL", 1}})},
         {}},
        {"a booking taken in holds nothing",
         {pending("A-1", 1, {{d11, "DBL", 1}}, false), pending("A-2", 1, {{d11, "DBL", 1}})},
         {}},
    };
    const DemoHotel hotel = smallHotel();
    for (const AlertCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overbookingAlert(hotel, uploading(1), c.stays, c.stays.size() - 1).value_or(QString()),
                  c.alert);
    }
}

} // namespace
