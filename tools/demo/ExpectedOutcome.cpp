#include "tools/demo/ExpectedOutcome.h"

#include "common/Error.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace velmora::demo {

namespace {

const QString DateFormat = QStringLiteral("yyyy-MM-dd");
const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

bool listedType(const std::optional<QString> &type) {
    return type && !type->isEmpty() && *type != QLatin1String("0");
}

bool covers(const DemoReservation &reservation, const QDate &day) {
    return reservation.from <= day && day < reservation.until;
}

QDateTime readMoment(const QString &text) {
    return QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QDate readDay(const QString &text) {
    return QDate::fromString(text.left(10), DateFormat);
}

QString amountText(double value) {
    return QString::number(value, 'f', 2);
}

} // namespace

QList<ExpectedAvailability> countAvailability(const DemoHotel &hotel, const DemoChannel &channel,
                                              const QDate &today) {
    const int column = channel.roomTypeIndex - 1;
    const QDate end = today.addDays(channel.dayCount);

    QSet<int> partners;
    for (const DemoPartner &partner : hotel.partners)
        partners.insert(partner.id);
    // Stays whose reservations hold their room.
    QSet<int> holding;
    for (const DemoStay &stay : hotel.stays)
        if (stay.status != QLatin1String("A") && stay.partnerId && partners.contains(*stay.partnerId))
            holding.insert(stay.id);

    QStringList types;
    for (const DemoRoom &room : hotel.rooms) {
        const std::optional<QString> &type = room.types[column];
        if (listedType(type) && room.validUntil >= today && room.validFrom < end && !types.contains(*type))
            types.append(*type);
    }
    // The order of the text's UTF-8 bytes, as the database sorts.
    std::sort(types.begin(), types.end(),
              [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });

    QList<ExpectedAvailability> rows;
    for (const QString &type : types) {
        for (QDate day = today; day < end; day = day.addDays(1)) {
            int free = 0;
            for (const DemoRoom &room : hotel.rooms) {
                if (room.types[column] != type || !(room.validFrom <= day && day < room.validUntil))
                    continue;
                const bool taken = std::any_of(
                    hotel.reservations.begin(), hotel.reservations.end(), [&](const DemoReservation &r) {
                        return r.roomId == room.id && covers(r, day) && holding.contains(r.stayId);
                    });
                if (!taken)
                    ++free;
            }
            rows.append({channel.id, type, day, free});
        }
    }
    return rows;
}

void storeBooking(const DemoChannel &channel, const DemoBooking &booking, int step,
                  QList<ExpectedStay> &rows) {
    {
        bool superseded = false;
        for (ExpectedStay &row : rows) {
            if (row.reference == booking.id && row.action == QLatin1String("Create") && row.active) {
                row.active = false;
                superseded = true;
            }
        }
        ExpectedStay row;
        row.step = step;
        row.channel = channel.id;
        row.reference = booking.id;
        row.action = booking.action == QLatin1String("Modify") && superseded ? QStringLiteral("Create")
                                                                             : booking.action;
        row.active = !(booking.action == QLatin1String("Cancel") && superseded);
        row.name = (booking.firstName + QLatin1Char(' ') + booking.lastName).trimmed();
        QDate first;
        QDate last;
        for (const DemoStayNight &night : booking.nights) {
            // "from" through "to", both nights included; a single "date" is one night.
            const QDate single = readDay(night.date);
            if (single.isValid())
                row.nights.append({single, booking.roomId, std::max(1, night.quantity)});
            for (QDate d = readDay(night.from); d.isValid() && d <= readDay(night.to); d = d.addDays(1))
                row.nights.append({d, booking.roomId, std::max(1, night.quantity)});
            for (const QString &text : {night.date, night.from}) {
                const QDate d = readDay(text);
                if (d.isValid() && (!first.isValid() || d < first))
                    first = d;
            }
            for (const QString &text : {night.date, night.to}) {
                const QDate d = readDay(text);
                if (d.isValid() && (!last.isValid() || d > last))
                    last = d;
            }
        }
        row.start = QDateTime(first, QTime(0, 0));
        row.end = QDateTime(last.addDays(1), QTime(0, 0));
        row.total = booking.totalAmount.toDouble();
        row.paid = booking.paidAmount.toDouble();
        row.distributor = channel.displayName;
        row.partner = booking.origin;
        row.roomType = channel.roomTypeIndex;
        row.modified = readMoment(booking.lastModificationDate);
        rows.append(row);
    }
}

void ExpectedOutcome::write(const QString &path) const {
    const QLatin1Char tab('\t');
    QStringList lines{
        QStringLiteral("# What the two update runs of this demo folder must produce (velmora-demo check)."),
        QStringLiteral("# availability: step, channel, room type, day, the hotel's free rooms, rooms held by "
                       "pending bookings, free rooms sent."),
        QStringLiteral("# stay: step, channel, reference, action, active, name, start, end, total, paid, "
                       "distributor, partner, room type column, last modification."),
        QStringLiteral("# heldback: step, channel, bookings held back. alert: step, line of the log."),
        QStringLiteral("# counters: step, created, modified, cancelled."),
        QStringLiteral("# frontdesk: stay, partner, reservation, room, arrival, departure, modification."),
        QStringLiteral("today\t") + today.toString(DateFormat),
        QStringLiteral("customer\t") + customerId,
    };
    for (const ExpectedChannel &c : channels)
        lines << QStringList{QStringLiteral("channel"),  c.channel, c.login,
                             c.storedPassword,           c.hotelId, QString::number(c.roomTypeIndex),
                             QString::number(c.dayCount)}
                     .join(tab);
    for (const ExpectedAvailability &a : availability)
        lines << QStringList{QStringLiteral("availability"),
                             QString::number(a.step),
                             a.channel,
                             a.type,
                             a.date.toString(DateFormat),
                             QString::number(a.hotelCount),
                             QString::number(a.pendingRooms),
                             QString::number(a.quantity)}
                     .join(tab);
    for (const ExpectedStay &s : stays)
        lines << QStringList{QStringLiteral("stay"),
                             QString::number(s.step),
                             s.channel,
                             s.reference,
                             s.action,
                             s.active ? QStringLiteral("1") : QStringLiteral("0"),
                             s.name,
                             s.start.toString(DateTimeFormat),
                             s.end.toString(DateTimeFormat),
                             amountText(s.total),
                             amountText(s.paid),
                             s.distributor,
                             s.partner,
                             QString::number(s.roomType),
                             s.modified.toString(DateTimeFormat)}
                     .join(tab);
    for (const ExpectedHeldBack &h : heldBack)
        lines << QStringLiteral("heldback\t%1\t%2\t%3").arg(h.step).arg(h.channel).arg(h.bookings);
    for (const ExpectedAlert &a : alerts)
        lines << QStringLiteral("alert\t%1\t%2").arg(a.step).arg(a.text);
    for (const ExpectedCounters &c : counters)
        lines << QStringLiteral("counters\t%1\t%2\t%3\t%4")
                     .arg(c.step)
                     .arg(c.created)
                     .arg(c.modified)
                     .arg(c.cancelled);
    for (const FrontDeskRoom &r : frontDesk)
        lines << QStringList{QStringLiteral("frontdesk"),  QString::number(r.stayId),
                             QString::number(r.partnerId), QString::number(r.reservationId),
                             QString::number(r.roomId),    r.from.toString(DateFormat),
                             r.until.toString(DateFormat), QString::number(r.modificationId)}
                     .join(tab);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write((lines.join(QLatin1Char('\n')) + '\n').toUtf8()) < 0 ||
        !file.commit())
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

ExpectedOutcome ExpectedOutcome::read(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    ExpectedOutcome outcome;
    int lineNumber = 0;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        const QString &kind = f.first();
        auto need = [&](int count) {
            if (f.size() != count)
                throw Error(QStringLiteral("%1:%2: %3 fields expected").arg(path).arg(lineNumber).arg(count));
        };
        if (kind == QLatin1String("today")) {
            need(2);
            outcome.today = QDate::fromString(f[1], DateFormat);
        } else if (kind == QLatin1String("customer")) {
            need(2);
            outcome.customerId = f[1];
        } else if (kind == QLatin1String("channel")) {
            need(7);
            outcome.channels.append({f[1], f[2], f[3], f[4], f[5].toInt(), f[6].toInt()});
        } else if (kind == QLatin1String("availability")) {
            need(8);
            ExpectedAvailability a;
            a.step = f[1].toInt();
            a.channel = f[2];
            a.type = f[3];
            a.date = QDate::fromString(f[4], DateFormat);
            a.hotelCount = f[5].toInt();
            a.pendingRooms = f[6].toInt();
            a.quantity = f[7].toInt();
            outcome.availability.append(a);
        } else if (kind == QLatin1String("stay")) {
            need(15);
            ExpectedStay s;
            s.step = f[1].toInt();
            s.channel = f[2];
            s.reference = f[3];
            s.action = f[4];
            s.active = f[5] == QLatin1String("1");
            s.name = f[6];
            s.start = QDateTime::fromString(f[7], DateTimeFormat);
            s.end = QDateTime::fromString(f[8], DateTimeFormat);
            s.total = f[9].toDouble();
            s.paid = f[10].toDouble();
            s.distributor = f[11];
            s.partner = f[12];
            s.roomType = f[13].toInt();
            s.modified = QDateTime::fromString(f[14], DateTimeFormat);
            outcome.stays.append(s);
        } else if (kind == QLatin1String("heldback")) {
            need(4);
            outcome.heldBack.append({f[1].toInt(), f[2], f[3].toInt()});
        } else if (kind == QLatin1String("alert")) {
            need(3);
            outcome.alerts.append({f[1].toInt(), f[2]});
        } else if (kind == QLatin1String("counters")) {
            need(5);
            outcome.counters.append({f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt()});
        } else if (kind == QLatin1String("frontdesk")) {
            need(8);
            outcome.frontDesk.append({f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(),
                                      QDate::fromString(f[5], DateFormat),
                                      QDate::fromString(f[6], DateFormat), f[7].toInt()});
        } else {
            throw Error(QStringLiteral("%1:%2: unknown record \"%3\"").arg(path).arg(lineNumber).arg(kind));
        }
    }
    if (!outcome.today.isValid() || outcome.channels.isEmpty())
        throw Error(QStringLiteral("%1 is not a demo expectation file").arg(path));
    return outcome;
}

} // namespace velmora::demo
