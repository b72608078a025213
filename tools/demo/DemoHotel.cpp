#include "tools/demo/DemoHotel.h"

#include <algorithm>

namespace velmora::demo {

namespace {

// A fixed linear congruential sequence: the demo must come out the same on every machine.
class Sequence {
public:
    int next(int bound) {
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<int>((m_state >> 16) % static_cast<quint32>(bound));
    }

private:
    quint32 m_state = 20240501u;
};

DemoRoom room(int id, const QString &name, const QString &type1, const QString &type2, const QString &type3,
              const QDate &from, const QDate &until) {
    DemoRoom r;
    r.id = id;
    r.name = name;
    r.types[0] = type1;
    r.types[1] = type2;
    r.types[2] = type3;
    r.validFrom = from;
    r.validUntil = until;
    return r;
}

} // namespace

int DemoHotel::largestId() const {
    int largest = 0;
    for (const DemoRoom &r : rooms)
        largest = std::max(largest, r.id);
    for (const DemoPartner &p : partners)
        largest = std::max(largest, p.id);
    for (const DemoStay &s : stays)
        largest = std::max(largest, s.id);
    for (const DemoReservation &r : reservations)
        largest = std::max(largest, r.id);
    for (const DemoModification &m : modifications)
        largest = std::max(largest, m.id);
    return largest;
}

DemoHotel generateDemoHotel(const QDate &today, const QDateTime &now) {
    DemoHotel hotel;
    const QDate opened(2019, 12, 1);
    const QDate noEnd(2099, 12, 31);

    // Type1 is what Chamonix-Resa sells, Type2 AvailPro's codes (it sells doubles and twins as
    // one standard room), Type3 the hotel's own category.
    hotel.rooms = {
        room(101, QStringLiteral("101"), "DBL", "AP-STD", "A", opened, noEnd),
        room(102, QStringLiteral("102"), "DBL", "AP-STD", "A", opened, noEnd),
        room(103, QStringLiteral("103"), "DBL", "AP-SUP", "B", opened, noEnd),
        room(104, QStringLiteral("104"), "TWN", "AP-STD", "A", opened, noEnd),
        room(105, QStringLiteral("105"), "TWN", "AP-STD", "A", opened, noEnd),
        // Not sold on AvailPro.
        room(106, QStringLiteral("106"), "TWN", "0", "A", opened, noEnd),
        room(107, QStringLiteral("107 Suite Mont-Blanc"), "STE", "AP-STE", "C", opened, noEnd),
        // Closes for works in four days.
        room(108, QStringLiteral("108 Suite Aiguille"), "STE", "AP-STE", "C", opened, today.addDays(4)),
        // Opens in six days.
        room(109, QStringLiteral("109"), "DBL", "AP-SUP", "B", today.addDays(6), noEnd),
        // Not sold on Chamonix-Resa.
        room(110, QStringLiteral("110"), "", "AP-STD", "A", opened, noEnd),
        // Closed since this morning: its types are still listed, with no room free.
        room(111, QStringLiteral("111 Familiale"), "FAM", "AP-FAM", "C", opened, today),
        // Closed long ago: its types are not listed at all.
        room(112, QStringLiteral("112 Dortoir"), "DORM", "AP-DORM", "D", opened, today.addDays(-30)),
    };

    hotel.partners = {
        {201, QStringLiteral("Direct")},
        {202, QStringLiteral("Agence Alpes Voyages")},
        {203, QStringLiteral("Office de Tourisme de Chamonix")},
    };

    // Reservations room by room, one after another without overlap, from a few days back to
    // four months ahead; each has its own stay, except now and then a second room of the
    // previous stay (a group).
    Sequence random;
    int stayId = 1000;
    int reservationId = 2000;
    int count = 0;
    for (const DemoRoom &r : hotel.rooms) {
        QDate cursor = today.addDays(-6 + random.next(4));
        while (cursor < today.addDays(120)) {
            const QDate from = cursor.addDays(random.next(4));
            const QDate until = from.addDays(1 + random.next(5));
            ++count;
            const bool group = count % 9 == 0 && !hotel.stays.isEmpty();
            if (!group) {
                DemoStay stay;
                stay.id = ++stayId;
                if (count % 11 == 0)
                    stay.partnerId.reset(); // a stay without partner: the room stays free
                else if (count % 5 == 0)
                    stay.partnerId = 299; // a partner since deleted: likewise
                else
                    stay.partnerId = 201 + count % 3;
                stay.status = count % 6 == 0 ? QStringLiteral("A")
                                             : (count % 4 == 0 ? QStringLiteral("O") : QStringLiteral("C"));
                hotel.stays.append(stay);
            }
            hotel.reservations.append({++reservationId, hotel.stays.last().id, r.id, from, until});
            cursor = until;
        }
    }

    hotel.modifications = {
        {3001, QStringLiteral("Création réservation"), now.addSecs(-2 * 3600)},
        {3002, QStringLiteral("Mise à jour réservation"), now.addDays(-1)},
        {3003, QStringLiteral("Suppression réservation"), now.addDays(-3)},
        {3004, QStringLiteral("Modification client"), now.addSecs(-600)},
    };
    return hotel;
}

} // namespace velmora::demo
