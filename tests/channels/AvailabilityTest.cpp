#include "PendingHotel.h"
#include "channels/AvailabilityComputation.h"
#include "channels/AvailabilityUpload.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "common/PasswordCipher.h"
#include "common/XmlDocument.h"
#include "support/TestDatabase.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QFile>
#include <gtest/gtest.h>
#include <optional>

using namespace velmora;
using namespace velmora::test;
using velmora::sim::ChannelSimulator;
using velmora::sim::SimulatedResponse;

namespace {

// The free rooms as one line per type, in the order of the rows: "DBL: 10=2 11=1 ...", the
// day of March 2024 and the count. A type split in two runs or dates out of order show.
QStringList summary(const QList<AvailabilityRow> &rows) {
    QStringList lines;
    QString type;
    for (const AvailabilityRow &row : rows) {
        if (lines.isEmpty() || row.type != type) {
            type = row.type;
            lines << type + QLatin1Char(':');
        }
        EXPECT_EQ(row.date.month(), 3) << row.date.toString(Qt::ISODate).toStdString();
        lines.last() += QStringLiteral(" %1=%2").arg(row.date.day()).arg(row.count);
    }
    return lines;
}

// The same form for a request as the channel received it; a room without inventory reads "-".
QStringList requestSummary(const QByteArray &body) {
    const pugi::xml_document document = parseXml(body);
    QStringList lines;
    for (pugi::xml_node room : requireRoot(document, "message").child("inventoryUpdate").children("room")) {
        QString line = attributeText(room, "id") + QLatin1Char(':');
        if (!room.child("inventory"))
            line += QStringLiteral(" -");
        for (pugi::xml_node availability : room.child("inventory").children("availability"))
            line += QStringLiteral(" %1=%2")
                        .arg(QDate::fromString(attributeText(availability, "date"), Qt::ISODate).day())
                        .arg(attributeText(availability, "quantity"));
        lines << line;
    }
    return lines;
}

// A small hotel on the days around Sunday 10 March 2024 ("today"). The calendar has no row for
// the 15th. Rooms (type 1 / type 2, validity):
//   101 DBL/STD always           reserved 11 -> 13 by a live stay
//   102 DBL/STD until the 12th
//   201 SGL/STD always           10 -> 11 by a cancelled stay ("A"), 13 -> 14 by a stay without
//                                partner row, 16 -> 18 by a live stay
//   301 STE/LUX always           reserved for the whole month
//   501 "", 502 "0", 503 NULL    always, never listed
//   601 OLD until the 5th, 602 LATE from the 20th: not valid in the window of ten days
class AvailabilityTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        setClockForTesting([] { return QDateTime(QDate(2024, 3, 10), QTime(14, 30)); });
        for (int day = 1; day <= 31; ++day)
            if (day != 15)
                db->exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('2024-03-%1 00:00:00')")
                             .arg(day, 2, 10, QLatin1Char('0')));
        db->exec("insert into t_Partenaire (IdPartenaire, txtNomPartenaire) values (1, 'Agence')");
        db->exec("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour) values (1, 1, 'C')");
        db->exec("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour) values (2, 1, 'A')");
        db->exec("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour) values (3, 99, 'C')");
        room(101, "'DBL'", "'STD'", "2020-01-01", "2030-01-01");
        room(102, "'DBL'", "'STD'", "2020-01-01", "2024-03-12");
        room(201, "'SGL'", "'STD'", "2020-01-01", "2030-01-01");
        room(301, "'STE'", "'LUX'", "2020-01-01", "2030-01-01");
        room(501, "''", "NULL", "2020-01-01", "2030-01-01");
        room(502, "'0'", "NULL", "2020-01-01", "2030-01-01");
        room(503, "NULL", "NULL", "2020-01-01", "2030-01-01");
        room(601, "'OLD'", "NULL", "2020-01-01", "2024-03-05");
        room(602, "'LATE'", "NULL", "2024-03-20", "2030-01-01");
        reserve(1, 1, 101, "2024-03-11", "2024-03-13");
        reserve(2, 2, 201, "2024-03-10", "2024-03-11");
        reserve(3, 3, 201, "2024-03-13", "2024-03-14");
        reserve(4, 1, 201, "2024-03-16", "2024-03-18");
        reserve(5, 1, 301, "2024-03-01", "2024-04-01");
    }
    void TearDown() override {
        setClockForTesting({});
        EngineTest::TearDown();
    }

    void room(int id, const char *type1, const char *type2, const char *from, const char *to) {
        db->exec(
            QStringLiteral("insert into t_Chambre (IdChambre, txtType1Chambre, txtType2Chambre, "
                           "dtDebutValiditeChambre, dtFinValiditeChambre) values (%1, %2, %3, '%4 00:00:00', "
                           "'%5 00:00:00')")
                .arg(id)
                .arg(QLatin1String(type1), QLatin1String(type2), QLatin1String(from), QLatin1String(to)));
    }
    void reserve(int id, int stay, int room, const char *from, const char *to) {
        reserveAt(id, stay, room, QLatin1String(from) + QStringLiteral(" 00:00:00"),
                  QLatin1String(to) + QStringLiteral(" 00:00:00"));
    }
    void reserveAt(int id, int stay, int room, const QString &from, const QString &to) {
        db->exec(QStringLiteral("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, dtFinResa) "
                                "values (%1, %2, %3, '%4', '%5')")
                     .arg(id)
                     .arg(stay)
                     .arg(room)
                     .arg(from, to));
    }

    QList<AvailabilityRow> compute(int typeIndex, int dayCount) {
        return upload().computeAvailability(typeIndex, currentDate(), dayCount);
    }

    QStringList log;
    HttpClient http;
    // Built on first use, on the module opened then.
    AvailabilityUpload &upload() {
        if (!uploadInstance)
            uploadInstance.emplace(module(), http, [this](const QString &line, LogKind) { log << line; });
        return *uploadInstance;
    }
    std::optional<AvailabilityUpload> uploadInstance;
};

TEST_P(AvailabilityTest, CountsFreeRoomsPerTypeAndCalendarDay) {
    // DBL 11: 101 held; 12: 101 held and 102 no longer valid; 13: the reservation ended.
    // SGL: the cancelled stay and the stay without partner leave 201 free; 16 and 17 held.
    const QStringList expected{
        "DBL: 10=2 11=1 12=0 13=1 14=1 16=1 17=1 18=1 19=1",
        "SGL: 10=1 11=1 12=1 13=1 14=1 16=0 17=0 18=1 19=1",
        "STE: 10=0 11=0 12=0 13=0 14=0 16=0 17=0 18=0 19=0",
    };
    EXPECT_EQ(summary(compute(1, 10)), expected);
}

TEST_P(AvailabilityTest, OneDayWindowGivesTodayOnlyOnTheChosenTypeColumn) {
    EXPECT_EQ(summary(compute(2, 1)), QStringList({"LUX: 10=0", "STD: 10=3"}));
    // Today has no calendar row: nothing at all.
    setClockForTesting([] { return QDateTime(QDate(2024, 3, 15), QTime(8, 0)); });
    EXPECT_TRUE(compute(1, 1).isEmpty());
}

TEST_P(AvailabilityTest, OverlappingReservationsHoldARoomOnceAndTimesOfDayCount) {
    // 101 held 14 -> 17 and 16 -> 19 at midday: once on the 16th, and on the 19th until midday.
    reserveAt(6, 1, 101, "2024-03-14 00:00:00", "2024-03-17 00:00:00");
    reserveAt(7, 1, 101, "2024-03-16 00:00:00", "2024-03-19 12:00:00");
    // 201 from midday on the 12th to the next midnight: the 12th's count is taken at midnight.
    reserveAt(8, 1, 201, "2024-03-12 12:00:00", "2024-03-13 00:00:00");
    const QStringList expected{
        "DBL: 10=2 11=1 12=0 13=1 14=0 16=0 17=0 18=0 19=0",
        "SGL: 10=1 11=1 12=1 13=1 14=1 16=0 17=0 18=1 19=1",
        "STE: 10=0 11=0 12=0 13=0 14=0 16=0 17=0 18=0 19=0",
    };
    EXPECT_EQ(summary(compute(1, 10)), expected);
}

// The program counts in one pass; the statement it replaces stays the reference.
TEST_P(AvailabilityTest, OnePassGivesTheStatementsRows) {
    AvailabilityComputation computation(module());
    for (int typeIndex = 1; typeIndex <= 3; ++typeIndex)
        for (const auto &[today, dayCount] : {std::pair{QDate(2024, 3, 10), 1},
                                              {QDate(2024, 3, 10), 10},
                                              {QDate(2024, 2, 25), 40},
                                              {QDate(2024, 3, 1), 31}}) {
            SCOPED_TRACE(QStringLiteral("type %1, %2 day(s) from %3")
                             .arg(typeIndex)
                             .arg(dayCount)
                             .arg(today.toString(Qt::ISODate))
                             .toStdString());
            const QList<AvailabilityRow> statement =
                computation.computeByStatement(typeIndex, today, dayCount);
            EXPECT_EQ(computation.compute(typeIndex, today, dayCount), statement);
        }
}

TEST_P(AvailabilityTest, ReservationDateThatDoesNotReadAsADateIsAnError) {
    if (GetParam() != Engine::SQLite)
        GTEST_SKIP() << "a typed column holds only dates";
    // Inside the window as text, so that the select returns it.
    reserveAt(6, 1, 101, "2024-03-1x 00:00:00", "2024-03-19 00:00:00");
    try {
        compute(1, 10);
        ADD_FAILURE() << "no error";
    } catch (const ConversionError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "'2024-03-1x 00:00:00' n'est pas une date valide (t_Resa).");
    }
}

TEST_P(AvailabilityTest, CalendarDayThatDoesNotReadAsADateIsAnError) {
    if (GetParam() != Engine::SQLite)
        GTEST_SKIP() << "a typed column holds only dates";
    // Within the window as text, so the statement returns it.
    db->exec("update t_Calendrier set dtDate = '2024-03-1x 00:00:00' where dtDate = '2024-03-12 00:00:00'");
    EXPECT_THROW(compute(1, 10), ConversionError);
}

// Real uploads to a channel and what the next optimised one sends.
class AvailabilityUploadTest : public AvailabilityTest {
protected:
    void SetUp() override {
        AvailabilityTest::SetUp();
        if (IsSkipped())
            return;
        hadDataDir = qEnvironmentVariableIsSet("VELMORA_DATA_DIR");
        savedDataDir = qgetenv("VELMORA_DATA_DIR");
        dataDirSet = true;
        qputenv("VELMORA_DATA_DIR", db->folder().toUtf8());
        resetDataFolderForTesting();
        settings.userName = "user";
        settings.password = encipherPassword("secret", ChannelPasswordKey);
        settings.hotelId = "H1";
        settings.updateInventoryUrl = simulator.url(path);
        module();
    }
    void TearDown() override {
        if (dataDirSet) {
            if (hadDataDir)
                qputenv("VELMORA_DATA_DIR", savedDataDir);
            else
                qunsetenv("VELMORA_DATA_DIR");
            resetDataFolderForTesting();
        }
        AvailabilityTest::TearDown();
    }

    void run(bool optimised, int typeIndex = 1, bool simulation = false) {
        log.clear();
        upload().UpdateAvailability(AvailProId, settings, state, simulation, optimised, 10, typeIndex);
    }
    QStringList lastRequest() {
        const auto requests = simulator.requests(path);
        if (requests.isEmpty())
            return {};
        return requestSummary(requests.last().body);
    }
    // SGL on the 19th goes from 1 to 0.
    void bookSingleOnThe19th() { reserve(6, 1, 201, "2024-03-19", "2024-03-20"); }

    const QString path = ChannelSimulator::updateInventoryPath(AvailProId);
    ChannelSimulator simulator;
    ChannelSettings settings;
    ChannelUploadState state;
    QByteArray savedDataDir;
    bool hadDataDir = false;
    bool dataDirSet = false;
};

TEST_P(AvailabilityUploadTest, OptimisedUploadSendsOnlyWhatChangedSinceTheLastUploadOfTheDay) {
    run(true);
    EXPECT_EQ(log.first(), "AVAILPRO : début de mise à jour des disponibilités sur 10 jour(s) avec type 1.");
    EXPECT_EQ(log.at(2), "AVAILPRO : 27 disponibilité(s) mise(s) à jour avec succès.");
    EXPECT_EQ(state.lastUploadTypeIndex, 1);
    EXPECT_EQ(state.LastUploadDate, QDate(2024, 3, 10));

    bookSingleOnThe19th();
    run(true);
    EXPECT_EQ(
        log, QStringList({
                 "AVAILPRO : début de mise à jour des disponibilités sur 10 jour(s) avec type 1 (optimisée).",
                 "AVAILPRO : envoi des disponibilités en cours...",
                 "AVAILPRO : 1 disponibilité(s) mise(s) à jour avec succès.",
                 "AVAILPRO : fin de mise à jour des disponibilités sur 10 jour(s) avec type 1 (optimisée).",
             }));
    // The first type's room stays, empty; STE, unchanged, is not sent at all.
    EXPECT_EQ(lastRequest(), QStringList({"DBL: -", "SGL: 19=0"}));

    run(true);
    EXPECT_EQ(lastRequest(), QStringList({"DBL: -"}));
    EXPECT_EQ(log.at(2), "AVAILPRO : 0 disponibilité(s) mise(s) à jour avec succès.");
}

TEST_P(AvailabilityUploadTest, AnotherTypeIndexAnotherDayOrTheBoxUntickedSendsEverything) {
    struct Case {
        const char *name;
        int typeIndex;
        QDate today;
        bool optimised;
        int rowCount;
    };
    const Case cases[] = {
        // The next day's window reaches the 20th, where LATE begins.
        {"type index 2", 2, QDate(2024, 3, 10), true, 18},
        {"next day", 1, QDate(2024, 3, 11), true, 36},
        {"not optimised", 1, QDate(2024, 3, 10), false, 27},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state = {};
        setClockForTesting([] { return QDateTime(QDate(2024, 3, 10), QTime(9, 0)); });
        run(true);
        setClockForTesting([&c] { return QDateTime(c.today, QTime(23, 59)); });
        run(c.optimised, c.typeIndex);
        EXPECT_TRUE(log.first().endsWith(QStringLiteral(" avec type %1.").arg(c.typeIndex)))
            << log.first().toStdString();
        EXPECT_EQ(
            log.at(2),
            QStringLiteral("AVAILPRO : %1 disponibilité(s) mise(s) à jour avec succès.").arg(c.rowCount));
        EXPECT_EQ(state.lastUploadTypeIndex, c.typeIndex);
        EXPECT_EQ(state.LastUploadDate, c.today);
    }
}

// Neither a simulation nor a failed upload is what the channel holds: the next optimised upload
// still compares with the last upload that succeeded.
TEST_P(AvailabilityUploadTest, SimulationsAndFailedUploadsLeaveTheLastUploadAsItWas) {
    run(true);
    bookSingleOnThe19th();

    run(true, 1, true);
    EXPECT_EQ(log.first(),
              "AVAILPRO : début de mise à jour des disponibilités sur 10 jour(s) avec type 1 (simulation).");
    EXPECT_EQ(simulator.requests(path).size(), 1);
    QFile file(GetDataFileName("UpdateInventory_AVAILPRO.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A simulation shows every count, whatever the optimisation.
    EXPECT_EQ(requestSummary(file.readAll()).size(), 3);

    SimulatedResponse refusal;
    refusal.body = "<message><failure type=\"T\" message=\"refus\"/></message>";
    simulator.queueResponses(path, {refusal});
    EXPECT_THROW(run(true), Error);
    EXPECT_EQ(simulator.requests(path).size(), 2);

    run(true);
    EXPECT_EQ(lastRequest(), QStringList({"DBL: -", "SGL: 19=0"}));
}

// A booking downloaded but not yet taken in holds its room: the channel is not offered it again,
// and the optimisation compares what was sent, after that deduction.
TEST_P(AvailabilityUploadTest, PendingBookingsAreHeldBackUnlessSwitchedOff) {
    const QString heldLine =
        QStringLiteral("AVAILPRO : 1 réservation(s) internet en attente déduite(s) des disponibilités.");
    insertInternetStay(*db, {.id = 900,
                             .reference = QStringLiteral("P-1"),
                             .column = 1,
                             .xml = bookingXml(QStringLiteral("P-1"), {"SGL|date=\"2024-03-19\""})});
    run(true);
    EXPECT_TRUE(log.contains(heldLine)) << log.join('\n').toStdString();
    run(true);
    EXPECT_EQ(lastRequest(), QStringList({"DBL: -"})) << "SGL on the 19th was already sent as 0";

    // Taken in by the hotel application: the planning holds it now (here: nobody does).
    db->exec("update t_SejourInternet set bolActifSejourInternet = 0 where IdSejourInternet = 900");
    run(true);
    EXPECT_EQ(lastRequest(), QStringList({"DBL: -", "SGL: 19=1"}));
    EXPECT_FALSE(log.contains(heldLine));

    // Pending again, with the deduction switched off: 1 is what was sent last, nothing goes.
    db->exec("update t_SejourInternet set bolActifSejourInternet = 1 where IdSejourInternet = 900");
    log.clear();
    upload().UpdateAvailability(AvailProId, settings, state, false, true, 10, 1, false);
    EXPECT_EQ(lastRequest(), QStringList({"DBL: -"}));
    EXPECT_FALSE(log.contains(heldLine));
}

// Pending bookings that cannot be held back are said, at most PeerMessageLimit lines an upload,
// then how many were left out: they would otherwise be repeated at every upload while they wait.
TEST_P(AvailabilityUploadTest, LinesOnPendingBookingsAreCappedPerUpload) {
    for (int i = 0; i < 130; ++i) {
        const QString reference = QStringLiteral("X-%1").arg(i);
        insertInternetStay(*db, {.id = 900 + i,
                                 .reference = reference,
                                 .column = 1,
                                 .xml = bookingXml(reference, {"XXL|date=\"2024-03-19\""})});
    }
    run(true);
    const QStringList said = log.filter(QStringLiteral("AVAILPRO : réservation internet en attente X-"));
    EXPECT_EQ(said.size(), 100);
    EXPECT_TRUE(log.contains(QStringLiteral("AVAILPRO : 30 autre(s) message(s) non écrit(s)")))
        << log.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, AvailabilityTest, ::testing::ValuesIn(allEngines()), engineTestName);
INSTANTIATE_TEST_SUITE_P(Engines, AvailabilityUploadTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace
