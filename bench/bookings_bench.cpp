// Stores one GetBooking answer of 1,000 bookings (creates, modifications and cancellations of 600
// references) into a t_SejourInternet that already holds 100,000 rows, through the real exchange
// (HTTP to the channel simulator, parsing, one transaction per booking), on SQLite and, when
// VELMORA_TEST_PG is set, on PostgreSQL. Prints figures; never fails on time.
//
// Then a channel without acknowledgements (the simulator re-serving): a history of 10,000
// versions (4,000 references created and modified, half of them cancelled) is stored by one
// download, and the next download serves it all again: the time of that second run, whose
// every version is known (goal: at most 2 s), and what it stored.

#include "bookings/BookingRetrieval.h"
#include "bookings/GetBookingResponse.h"
#include "common/ChannelSettings.h"
#include "common/HttpClient.h"
#include "common/PasswordCipher.h"
#include "support/TestDatabase.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QDate>
#include <QElapsedTimer>
#include <cstdio>
#include <tuple>

using namespace velmora;
using namespace velmora::test;

namespace {

// Number of other bookings seeded before the timed run; the printed starting size adds the 200
// rows seeded for every third reference, which makes 100,200.
constexpr int ExistingRows = 100000;
// Number of booking versions in the one answer; with 600 references, indexes 600 to 999 are second
// versions of references 0 to 399.
constexpr int Bookings = 1000;
constexpr int References = 600;

// Every third reference already has a "Create" waiting to be taken in: its first version in the
// answer is a modification. The 400 versions after the first 600 modify or cancel.
QString actionOf(int index) {
    // Below 600 the index and the reference are the same. Above it they differ: index 605 names
    // reference 5 again, and since 605 % 5 == 0 that version cancels BK-5.
    const int reference = index % References;
    // Among first versions, references 0, 3, ..., 597 (200 of them) modify, matching the active
    // "Create" rows that seed puts in for them; the other 400 create.
    if (index < References)
        return reference % 3 == 0 ? QStringLiteral("Modify") : QStringLiteral("Create");
    return index % 5 == 0 ? QStringLiteral("Cancel") : QStringLiteral("Modify");
}

QByteArray bookingXml(int index) {
    const int reference = index % References;
    // Arrival spreads over 90 days from 1 July 2024: reference 95 arrives on 2024-07-06, since 95
    // % 90 = 5. Every version of one reference keeps the same stay dates.
    const QDate arrival = QDate(2024, 7, 1).addDays(reference % 90);
    QString stays;
    // Three nights at 95.50 make the 286.50 total written in the booking.
    for (int night = 0; night < 3; ++night)
        stays += QStringLiteral(R"(<stay date="%1" quantity="1" unitPrice="95.50"/>)")
                     .arg(arrival.addDays(night).toString(Qt::ISODate));
    // Each QString::arg call fills the lowest remaining marker at all its occurrences, so %1 gives
    // both the id and the last name, and %3 gives both origin and originId. The modification day
    // is 10 + index / 100 and the minute is index % 60: index 605 is dated 2024-06-16 at 10:05.
    // Second versions (days 16 to 19) are therefore dated after first ones (days 10 to 15).
    return QStringLiteral(
               R"(<booking id="BK-%1" action="%2" totalAmount="286.50" paidAmount="50.00" dueAmount="236.50" )"
               R"(origin="Partner %3" originId="%3" currency="EUR" date="2024-06-01" )"
               R"(lastModificationDate="2024-06-%4T10:%5:00" paxCount="2">)"
               R"(<customer firstName="Anne" lastName="Martin %1" title="Mme">)"
               R"(<contact email="anne.martin@example.org" phone="+33 4 50 00 00 00" fax="">)"
               R"(<address postalCode="74400" city="Chamonix" country="FR"/></contact>)"
               R"(<creditCard number="4970101122334455" cardHolder="ANNE MARTIN" expiryDate="12/27" cardType="VISA"/>)"
               R"(<comment>Arrivée tardive</comment></customer>)"
               R"(<rooms><room id="DBL"><stays>%6</stays><guests>)"
               R"(<guest firstName="Anne" lastName="Martin" title="Mme" birthDate="1980-05-06"/></guests></room></rooms>)"
               R"(<distributor><comment name="source">web</comment></distributor></booking>)")
        .arg(reference)
        .arg(actionOf(index))
        .arg(reference % 7)
        .arg(10 + index / 100, 2, 10, QLatin1Char('0'))
        .arg(index % 60, 2, 10, QLatin1Char('0'))
        .arg(stays)
        .toUtf8();
}

QByteArray answer() {
    // The hotelId is H1, the same value run puts in settings.hotelId, and all 1,000 bookings sit
    // under this one element.
    QByteArray body = R"(<message><success>ok</success><bookings hotelId="H1">)";
    for (int i = 0; i < Bookings; ++i)
        body += bookingXml(i);
    return body + "</bookings></message>";
}

// 100,000 rows of other bookings, most already taken in, and an active "Create" for every third
// reference of the answer. Identifiers are negative so that they never meet those of NewId.
void seed(TestDatabase &db) {
    // A quoted SQL literal of 600 "x" characters, stored as the XML of every seeded row.
    const QString xml = QStringLiteral("'") + QString(600, QLatin1Char('x')) + QStringLiteral("'");
    const bool sqlite = db.engine() == Engine::SQLite;
    // On SQLite a recursive CTE counts 1 to 100,000; PostgreSQL needs no prefix because source
    // uses generate_series instead.
    const QString rows =
        sqlite ? QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                                "where i < %1) ")
                     .arg(ExistingRows)
               : QString();
    const QString source = sqlite ? QStringLiteral("from n")
                                  : QStringLiteral("from generate_series(1, %1) as n(i)").arg(ExistingRows);
    // On SQLite the date is built as text, with months 1 to 6 and days 10 to 19: i = 7 gives
    // '2024-02-17 08:00:00'. On PostgreSQL it is 10 January 2024 plus i % 180 days.
    const QString date =
        sqlite ? QStringLiteral("'2024-0' || (1 + i % 6) || '-1' || (i % 10) || ' 08:00:00'")
               : QStringLiteral("timestamp '2024-01-10 08:00:00' + (i % 180) * interval '1 day'");
    // One insert-select adds all 100,000 rows. Ids run from -1 to -100,000, and only rows with i %
    // 20 == 0 are active (5,000 rows). Actions cycle through Create, Modify and Cancel. References
    // run from OLD-0 to OLD-39999, each shared by two or three rows.
    db.exec(rows +
            QStringLiteral("insert into t_SejourInternet (IdSejourInternet, dtSejourInternet, "
                           "bolActifSejourInternet, txtActionSejourInternet, txtNomPartenaireSejourInternet, "
                           "txtReferenceSejourInternet, txtDistributeurSejourInternet, txtNomSejourInternet, "
                           "memXMLSejourInternet, dtDebutSejourInternet, dtFinSejourInternet, "
                           "dblPrixTTCSejourInternet, dblPayeSejourInternet, intTypeChambreSejourInternet) "
                           "select -i, %1, case when i % 20 = 0 then 1 else 0 end, "
                           "case i % 3 when 0 then 'Create' when 1 then 'Modify' else 'Cancel' end, "
                           "'Partner', 'OLD-' || (i % 40000), 'AvailPro', 'Guest', %2, %1, %1, 100, 0, 1 ")
                .arg(date, xml) +
            source);
    // Ids run from -100,001 for BK-0 down to -100,598 for BK-597, below the range filled just
    // above, so no two seeded rows share an identifier.
    for (int reference = 0; reference < References; reference += 3)
        db.exec(QStringLiteral("insert into t_SejourInternet (IdSejourInternet, dtSejourInternet, "
                               "bolActifSejourInternet, txtActionSejourInternet, txtReferenceSejourInternet) "
                               "values (%1, '2024-05-01 08:00:00', 1, 'Create', 'BK-%2')")
                    .arg(-ExistingRows - 1 - reference)
                    .arg(reference));
    // A calendar, so that identifiers are reserved in packets as in a hotel's database.
    for (int day = 0; day < 400; ++day)
        db.exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('%1 00:00:00')")
                    .arg(QDate(2024, 1, 1).addDays(day).toString(Qt::ISODate)));
}

void run(Engine engine) {
    TestDatabase db(engine);
    seed(db);
    const std::unique_ptr<TdtmDatabase> hotel = db.openModule();

    sim::ChannelSimulator simulator;
    sim::SimulatedResponse reply;
    reply.body = answer();
    // The simulator answers at the GetBooking path of AvailProId, and settings.getBookingUrl
    // points there, so the timed call goes through HTTP rather than parsing reply.body directly.
    const QString path = sim::ChannelSimulator::getBookingPath(AvailProId);
    simulator.setResponse(path, reply);

    ChannelSettings settings;
    settings.userName = QStringLiteral("user");
    settings.password = encipherPassword(QStringLiteral("secret"), ChannelPasswordKey);
    settings.hotelId = QStringLiteral("H1");
    settings.getBookingUrl = simulator.url(path);

    // Times a local parse of the same body, separate from the exchange. The block ends before the
    // exchange starts, so the parsed response is released first.
    QElapsedTimer parse;
    parse.start();
    {
        const GetBookingResponse response(reply.body);
        // The parse yields hotel groups, and the answer's single group should hold all 1,000
        // bookings. A mismatch is printed but does not stop the run.
        if (response.bookings().first().bookings().size() != Bookings)
            std::printf("unexpected answer\n");
    }
    const qint64 parseMs = parse.elapsed();

    HttpClient http;
    BookingRetrieval retrieval(*hotel, http, [](const QString &, LogKind) {});
    BookingCounts counts;
    QElapsedTimer timer;
    timer.start();
    retrieval.GetBookings(AvailProId, settings, false, 1, counts);
    // Clamped to at least 1 ms so the bookings-per-second division below never divides by zero.
    const qint64 ms = std::max<qint64>(timer.elapsed(), 1);

    const int rows = db.scalar(QStringLiteral("select count(*) from t_SejourInternet")).toInt();
    // The 'BK-%' pattern keeps only the answer's references, leaving out the seeded OLD- rows.
    const int active =
        db.scalar(QStringLiteral("select count(*) from t_SejourInternet where "
                                 "txtReferenceSejourInternet like 'BK-%' and bolActifSejourInternet <> 0"))
            .toInt();
    std::printf("%-10s %d bookings (%d created, %d modified, %d cancelled) into %d rows: %lld ms, "
                "%.0f bookings/s (answer of %lld KiB parsed in %lld ms); %d rows now, %d active BK rows\n",
                engineName(engine).c_str(), Bookings, counts.created, counts.modified, counts.cancelled,
                ExistingRows + References / 3, static_cast<long long>(ms), Bookings * 1000.0 / ms,
                static_cast<long long>(reply.body.size() / 1024), static_cast<long long>(parseMs), rows,
                active);

    BookingStore store(*hotel);
    timer.restart();
    // Timed on its own, on the table as the download left it. Its return value is printed as the
    // number of inactive rows purged.
    const int purged = store.PurgeSejourInternet(90);
    std::printf("%-10s purge of %d inactive rows: %lld ms\n", engineName(engine).c_str(), purged,
                static_cast<long long>(timer.elapsed()));
}

// 4,000 references give 4,000 creations, 4,000 modifications and 2,000 cancellations, 10,000
// versions in all.
constexpr int HistoryReferences = 4000;

// Every reference created, then modified; every second one then cancelled: 10,000 versions,
// each later version of a reference dated later.
QByteArray historyAnswer() {
    QByteArray body = R"(<message><success>ok</success><bookings hotelId="H1">)";
    // The step becomes the day, so a reference is created, modified and cancelled on 1, 2 and 3
    // June. The hour is 10 + reference / 600 (10 to 16) and the minute is reference % 60.
    // Reference 1234, for example, changes at 12:34 each time and stays on 2024-07-03, since 1 +
    // 1234 % 28 = 3.
    const auto version = [](int reference, const char *action, int step) {
        return QStringLiteral(R"(<booking id="H-%1" action="%2" totalAmount="190.00" paidAmount="0.00" )"
                              R"(dueAmount="190.00" origin="Partner" currency="EUR" date="2024-06-01" )"
                              R"(lastModificationDate="2024-06-0%3T%4:%5:00" paxCount="2">)"
                              R"(<customer firstName="Anne" lastName="Martin %1" title="Mme"/>)"
                              R"(<rooms><room id="DBL"><stays><stay date="2024-07-%6" quantity="1" )"
                              R"(unitPrice="95.00"/></stays></room></rooms></booking>)")
            .arg(reference)
            .arg(QLatin1String(action))
            .arg(step)
            .arg(10 + reference / 600, 2, 10, QLatin1Char('0'))
            .arg(reference % 60, 2, 10, QLatin1Char('0'))
            .arg(1 + reference % 28, 2, 10, QLatin1Char('0'))
            .toUtf8();
    };
    // Creations come first in the body, then modifications, then cancellations of the even
    // references, so each reference's versions appear in date order.
    for (int reference = 0; reference < HistoryReferences; ++reference)
        body += version(reference, "Create", 1);
    for (int reference = 0; reference < HistoryReferences; ++reference)
        body += version(reference, "Modify", 2);
    for (int reference = 0; reference < HistoryReferences; reference += 2)
        body += version(reference, "Cancel", 3);
    return body + "</bookings></message>";
}

void runReserved(Engine engine) {
    TestDatabase db(engine);
    // Unlike run, no booking rows are seeded here; only the calendar of 400 days from 1 January
    // 2024 is put in.
    for (int day = 0; day < 400; ++day)
        db.exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('%1 00:00:00')")
                    .arg(QDate(2024, 1, 1).addDays(day).toString(Qt::ISODate)));
    const std::unique_ptr<TdtmDatabase> hotel = db.openModule();

    sim::ChannelSimulator simulator;
    // Turned on so that the second download is served the same history again.
    simulator.setReserving(true);
    const QString path = sim::ChannelSimulator::getBookingPath(AvailProId);
    sim::SimulatedResponse reply;
    reply.body = historyAnswer();
    simulator.setResponse(path, reply);

    ChannelSettings settings;
    settings.userName = QStringLiteral("user");
    settings.password = encipherPassword(QStringLiteral("secret"), ChannelPasswordKey);
    settings.hotelId = QStringLiteral("H1");
    settings.getBookingUrl = simulator.url(path);

    HttpClient http;
    BookingRetrieval retrieval(*hotel, http, [](const QString &, LogKind) {});
    // Each call runs one full download with fresh counts. It returns the time, the counts and the
    // row count of t_SejourInternet afterwards. Both calls share retrieval, settings and the
    // database, so the second sees what the first stored.
    const auto download = [&] {
        BookingCounts counts;
        QElapsedTimer timer;
        timer.start();
        retrieval.GetBookings(AvailProId, settings, false, 1, counts);
        const qint64 ms = timer.elapsed();
        const int rows = db.scalar(QStringLiteral("select count(*) from t_SejourInternet")).toInt();
        return std::tuple(ms, counts, rows);
    };
    const auto [firstMs, firstCounts, firstRows] = download();
    // Every version served here was already stored by the first call. Its time is the figure with
    // the 2 s goal, which is judged only by reading the output.
    const auto [againMs, againCounts, againRows] = download();
    // The count comes from the simulator's recorded history for the path, not from historyAnswer's
    // constants.
    const int versions = int(simulator.history().versions(path).size());
    std::printf("%-10s history of %d versions stored in %lld ms (%d created, %d modified, %d cancelled; "
                "%d rows)\n%-10s the same history served again: %lld ms, %d created, %d modified, "
                "%d cancelled, %d rows now\n",
                engineName(engine).c_str(), versions, static_cast<long long>(firstMs), firstCounts.created,
                firstCounts.modified, firstCounts.cancelled, firstRows, "", static_cast<long long>(againMs),
                againCounts.created, againCounts.modified, againCounts.cancelled, againRows);
}

} // namespace

int main() {
    // SQLite always runs; PostgreSQL runs only when postgresConfigured() is true, and a line is
    // printed otherwise.
    for (Engine engine : {Engine::SQLite, Engine::PostgreSQL}) {
        if (engine != Engine::SQLite && !postgresConfigured()) {
            std::printf("%-10s skipped: VELMORA_TEST_PG is not set\n", engineName(engine).c_str());
            continue;
        }
        try {
            run(engine);
            runReserved(engine);
        } catch (const std::exception &e) {
            std::printf("%-10s failed: %s\n", engineName(engine).c_str(), e.what());
            // The first exception ends the program with status 1, so a failure on SQLite leaves
            // PostgreSQL unrun.
            return 1;
        }
    }
    // Measured times never change the status: it is 0 whenever no exception was thrown.
    return 0;
}
