#include "channels/AvailabilityComputation.h"
#include "common/Clock.h"
#include "support/Lines.h"
#include "support/TestDatabase.h"
#include "tools/demo/DemoHotel.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>

using namespace velmora;
using namespace velmora::test;

namespace {

QString literal(const std::optional<QString> &text) {
    if (!text)
        return QStringLiteral("NULL");
    return QLatin1Char('\'') + QString(*text).replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

QString literal(const std::optional<QDateTime> &moment) {
    return moment ? literal(moment->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) : QStringLiteral("NULL");
}

QString literal(const std::optional<int> &number) {
    return number ? QString::number(*number) : QStringLiteral("NULL");
}

std::optional<QDateTime> atMidnight(const QDate &date) {
    return QDateTime(date, QTime(0, 0));
}

// "STE 2024-03-10 2": one line per row, so that a failure shows the rows that differ.
QStringList lines(const QList<AvailabilityRow> &rows) {
    QStringList result;
    for (const AvailabilityRow &row : rows)
        result << QStringLiteral("%1 %2 %3").arg(row.type, row.date.toString(Qt::ISODate)).arg(row.count);
    return result;
}

// The one pass against the statement it replaces, row for row, on a hotel loaded by the test.
class AvailabilityComparisonTest : public EngineTest {
protected:
    void TearDown() override {
        setClockForTesting({});
        EngineTest::TearDown();
    }

    // Many rows per statement: a hotel of a few hundred rows loads quickly on the server.
    void insert(const QString &head, const QStringList &rows) {
        for (qsizetype i = 0; i < rows.size(); i += 100)
            db->exec(head + QStringLiteral(" values ") + rows.mid(i, 100).join(QLatin1Char(',')));
    }
    void calendar(const QDate &from, const QDate &until, const std::function<bool(const QDate &)> &kept) {
        QStringList rows;
        for (QDate day = from; day < until; day = day.addDays(1))
            if (kept(day))
                rows << QLatin1Char('(') + literal(atMidnight(day)) + QLatin1Char(')');
        insert(QStringLiteral("insert into t_Calendrier (dtDate)"), rows);
    }

    // Every type column, over windows that start before, inside and after the calendar's days.
    void expectSameRows(const QList<QPair<QDate, int>> &windows) {
        AvailabilityComputation computation(module());
        for (const auto &[today, dayCount] : windows)
            for (int typeIndex = 1; typeIndex <= 3; ++typeIndex) {
                SCOPED_TRACE(QStringLiteral("type %1, %2 day(s) from %3")
                                 .arg(typeIndex)
                                 .arg(dayCount)
                                 .arg(today.toString(Qt::ISODate))
                                 .toStdString());
                const QStringList expected =
                    lines(computation.computeByStatement(typeIndex, today, dayCount));
                EXPECT_EQ(text(lines(computation.compute(typeIndex, today, dayCount))), text(expected));
            }
    }
};

TEST_P(AvailabilityComparisonTest, DemoHotel) {
    const QDate today(2024, 3, 10);
    const demo::DemoHotel hotel = demo::generateDemoHotel(today, QDateTime(today, QTime(9, 0)));
    calendar(today.addDays(-40), today.addDays(90), [](const QDate &) { return true; });
    QStringList rows;
    for (const demo::DemoRoom &room : hotel.rooms)
        rows << QStringLiteral("(%1, %2, %3, %4, %5, %6, %7)")
                    .arg(room.id)
                    .arg(literal(room.name), literal(room.types[0]), literal(room.types[1]),
                         literal(room.types[2]), literal(atMidnight(room.validFrom)),
                         literal(atMidnight(room.validUntil)));
    insert(
        QStringLiteral("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, txtType2Chambre, "
                       "txtType3Chambre, dtDebutValiditeChambre, dtFinValiditeChambre)"),
        rows);
    rows.clear();
    for (const demo::DemoPartner &partner : hotel.partners)
        rows << QStringLiteral("(%1, %2)").arg(partner.id).arg(literal(partner.name));
    insert(QStringLiteral("insert into t_Partenaire (IdPartenaire, txtNomPartenaire)"), rows);
    rows.clear();
    for (const demo::DemoStay &stay : hotel.stays)
        rows
            << QStringLiteral("(%1, %2, %3)").arg(stay.id).arg(literal(stay.partnerId), literal(stay.status));
    insert(QStringLiteral("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour)"), rows);
    rows.clear();
    for (const demo::DemoReservation &reservation : hotel.reservations)
        rows << QStringLiteral("(%1, %2, %3, %4, %5)")
                    .arg(reservation.id)
                    .arg(reservation.stayId)
                    .arg(reservation.roomId)
                    .arg(literal(atMidnight(reservation.from)), literal(atMidnight(reservation.until)));
    insert(QStringLiteral("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, dtFinResa)"), rows);

    expectSameRows({{today, 1}, {today, 10}, {today, 14}, {today, 60}, {today.addDays(-35), 30}});
}

// Hotels drawn at random from a fixed seed, a few hundred rows each, with what the rules single
// out: validity and reservation periods that start or end on a window's bounds, at midday or
// not at all (Null), periods ending before they start, a room held twice on one day, stays
// cancelled, without a status or without a partner row, reservations of rooms or stays that do
// not exist, types that differ only by case or a trailing blank, empty, "0" or Null types, quotes
// and markup in a type, and days missing from the calendar.
TEST_P(AvailabilityComparisonTest, GeneratedHotels) {
    const QDate base(2024, 3, 10);
    std::mt19937 random(20240310);
    const auto uniform = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto chance = [&uniform](int percent) { return uniform(1, 100) <= percent; };
    const QList<std::optional<QString>> types{QStringLiteral("DBL"),
                                              QStringLiteral("SGL"),
                                              QStringLiteral("STE"),
                                              QStringLiteral("dbl"),
                                              QStringLiteral("Fam "),
                                              QStringLiteral("L'Alpe <&>"),
                                              QString(),
                                              QStringLiteral("0"),
                                              std::nullopt};
    const auto type = [&] {
        return types[chance(70) ? uniform(0, 2) : uniform(3, static_cast<int>(types.size()) - 1)];
    };
    const auto moment = [&](int fromDay, int toDay) -> std::optional<QDateTime> {
        if (chance(3))
            return std::nullopt;
        return QDateTime(base.addDays(uniform(fromDay, toDay)), chance(20) ? QTime(12, 0) : QTime(0, 0));
    };
    const auto later = [&](const std::optional<QDateTime> &start, int low,
                           int high) -> std::optional<QDateTime> {
        if (!start || chance(3))
            return std::nullopt;
        return QDateTime(start->date().addDays(uniform(low, high)), chance(25) ? QTime(11, 0) : QTime(0, 0));
    };

    for (int hotel = 1; hotel <= 3; ++hotel) {
        SCOPED_TRACE(hotel);
        for (const char *table : {"t_Calendrier", "t_Chambre", "t_Partenaire", "t_Sejour", "t_Resa"})
            db->exec(QStringLiteral("delete from ") + QLatin1String(table));
        calendar(base.addDays(-20), base.addDays(60), [&](const QDate &) { return !chance(10); });

        QStringList rows;
        const int roomCount = 25;
        for (int room = 1; room <= roomCount; ++room) {
            std::optional<QDateTime> from = moment(-60, 40);
            std::optional<QDateTime> to = later(from, -3, 90);
            if (chance(5))
                to = atMidnight(base); // touches the window, valid on none of its days
            rows << QStringLiteral("(%1, %2, %3, %4, %5, %6)")
                        .arg(room)
                        .arg(literal(type()), literal(type()), literal(type()), literal(from), literal(to));
        }
        insert(QStringLiteral("insert into t_Chambre (IdChambre, txtType1Chambre, txtType2Chambre, "
                              "txtType3Chambre, dtDebutValiditeChambre, dtFinValiditeChambre)"),
               rows);
        rows.clear();
        for (int partner = 1; partner <= 4; ++partner)
            rows << QStringLiteral("(%1, 'Partenaire %1')").arg(partner);
        insert(QStringLiteral("insert into t_Partenaire (IdPartenaire, txtNomPartenaire)"), rows);
        rows.clear();
        const int stayCount = 80;
        for (int stay = 1; stay <= stayCount; ++stay) {
            const std::optional<int> partner = chance(80)   ? std::optional<int>(uniform(1, 4))
                                               : chance(50) ? std::optional<int>(9)
                                                            : std::nullopt;
            const int s = uniform(1, 100);
            const std::optional<QString> status = s <= 15   ? QStringLiteral("A")
                                                  : s <= 20 ? QString()
                                                  : s <= 30 ? std::nullopt
                                                            : std::optional<QString>(s <= 65 ? "C" : "P");
            rows << QStringLiteral("(%1, %2, %3)").arg(stay).arg(literal(partner), literal(status));
        }
        insert(QStringLiteral("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour)"), rows);
        rows.clear();
        for (int reservation = 1; reservation <= 250; ++reservation) {
            const std::optional<int> room =
                chance(3) ? std::nullopt : std::optional<int>(uniform(1, roomCount + 2));
            const std::optional<QDateTime> from = moment(-30, 50);
            rows << QStringLiteral("(%1, %2, %3, %4, %5)")
                        .arg(reservation)
                        .arg(uniform(1, stayCount + 5))
                        .arg(literal(room), literal(from), literal(later(from, -1, 10)));
        }
        insert(QStringLiteral("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, dtFinResa)"),
               rows);

        expectSameRows({{base, 1}, {base, 10}, {base, 45}, {base.addDays(-25), 30}, {base.addDays(50), 30}});
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, AvailabilityComparisonTest, ::testing::ValuesIn(allEngines()),
                         engineTestName);

} // namespace
