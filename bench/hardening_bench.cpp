// The bounds of the booking side, each case in a process of its own so that its peak memory is
// its own, on SQLite on disk:
//  - storing 8,000 new bookings of one answer, all on one night of a hotel of 20 rooms (so that
//    most raise an overbooking alert), through the channel simulator, the inbox and the
//    overbooking check as the channel module wires them (log lines counted, not written);
//  - storing one booking of 10,000 room-nights (20 rooms for 500 nights), and checking it;
//  - one upload (in simulation: computed, held back, written to its file) with 100,000 pending
//    bookings of two nights each over a window of 365 days.
// Prints the time and the peak resident memory of each; never fails on time.

#include "bookings/BookingInbox.h"
#include "bookings/BookingRetrieval.h"
#include "channels/AvailabilityUpload.h"
#include "channels/ChannelState.h"
#include "channels/OverbookingCheck.h"
#include "common/ChannelSettings.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/HttpClient.h"
#include "common/PasswordCipher.h"
#include "support/TestDatabase.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

const QDate Today(2026, 1, 5);

long peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// 20 double rooms valid throughout, and a calendar of 800 days from today.
void seedHotel(TestDatabase &db) {
    for (int room = 1; room <= 20; ++room)
        db.exec(QStringLiteral("insert into t_Chambre (IdChambre, txtType1Chambre, dtDebutValiditeChambre, "
                               "dtFinValiditeChambre) values (%1, 'DBL', '2020-01-01 00:00:00', "
                               "'2040-01-01 00:00:00')")
                    .arg(room));
    db.exec(QStringLiteral(
                "with recursive n(i) as (select 0 union all select i + 1 from n where i < 799) "
                "insert into t_Calendrier (dtDate) select date('%1', '+' || i || ' day') || ' 00:00:00' "
                "from n")
                .arg(Today.toString(Qt::ISODate)));
}

QString booking(const QString &reference, const QString &rooms) {
    return QStringLiteral(
               R"(<booking id="%1" action="Create" totalAmount="100.00" paidAmount="0" origin="P" )"
               R"(lastModificationDate="2026-01-05T08:00:00"><customer firstName="Anne" )"
               R"(lastName="Martin"><creditCard number="4970101122334455"/></customer>)"
               R"(<rooms>%2</rooms></booking>)")
        .arg(reference, rooms);
}

struct Stored {
    qint64 ms = 0;
    int alerts = 0;
    BookingCounts counts;
};

// One answer through the simulator, the inbox and the overbooking check.
Stored storeAnswer(TestDatabase &db, TdtmDatabase &hotel, const QByteArray &answer) {
    sim::ChannelSimulator simulator;
    const QString path = sim::ChannelSimulator::getBookingPath(AvailProId);
    simulator.setResponse(path, {200, {}, answer});
    ChannelSettings settings;
    settings.userName = QStringLiteral("user");
    settings.password = encipherPassword(QStringLiteral("secret"), ChannelPasswordKey);
    settings.hotelId = QStringLiteral("H1");
    settings.getBookingUrl = simulator.url(path);

    HttpClient http;
    BookingRetrieval retrieval(hotel, http, [](const QString &, LogKind) {});
    OverbookingCheck check(hotel, [](const QString &, LogKind) {});
    Stored result;
    retrieval.setInbox(BookingInbox(db.folder() + QStringLiteral("/Inbox")));
    retrieval.setAnswerObserver([&check] { check.beginAnswer(); });
    retrieval.setStoredObserver([&](const QString &channel, const StoredBooking &stored) {
        if (check.checkStored(channel, stored))
            ++result.alerts;
    });
    QElapsedTimer timer;
    timer.start();
    retrieval.GetBookings(AvailProId, settings, false, 1, result.counts);
    result.ms = timer.elapsed();
    return result;
}

void manyBookings() {
    TestDatabase db(Engine::SQLite);
    seedHotel(db);
    const std::unique_ptr<TdtmDatabase> hotel = db.openModule();
    QString body = QStringLiteral(R"(<message><success>ok</success><bookings hotelId="H1">)");
    const QString night = Today.addDays(10).toString(Qt::ISODate);
    for (int i = 0; i < 8000; ++i)
        body +=
            booking(QStringLiteral("N-%1").arg(i),
                    QStringLiteral(R"(<room id="DBL"><stays><stay date="%1" quantity="1"/></stays></room>)")
                        .arg(night));
    body += QStringLiteral("</bookings></message>");
    const Stored stored = storeAnswer(db, *hotel, body.toUtf8());
    std::printf("storing 8,000 new bookings of one answer: %lld ms (%d stored, %d alerts), peak %ld MiB "
                "(goal <= 20 s, < 200 MiB)\n",
                static_cast<long long>(stored.ms), stored.counts.created, stored.alerts, peakMiB());
}

void largeBooking() {
    TestDatabase db(Engine::SQLite);
    seedHotel(db);
    const std::unique_ptr<TdtmDatabase> hotel = db.openModule();
    QString rooms;
    for (int room = 0; room < 20; ++room)
        rooms +=
            QStringLiteral(R"(<room id="DBL"><stays><stay from="%1" to="%2" quantity="1"/></stays></room>)")
                .arg(Today.addDays(1).toString(Qt::ISODate), Today.addDays(500).toString(Qt::ISODate));
    const QString body = QStringLiteral(R"(<message><success>ok</success><bookings hotelId="H1">)") +
                         booking(QStringLiteral("L-1"), rooms) + QStringLiteral("</bookings></message>");
    const Stored stored = storeAnswer(db, *hotel, body.toUtf8());
    std::printf("storing one booking of 10,000 room-nights: %lld ms (%d stored, %d alerts), peak %ld MiB "
                "(goal <= 1 s, < 200 MiB)\n",
                static_cast<long long>(stored.ms), stored.counts.created, stored.alerts, peakMiB());
}

void largeUpload() {
    TestDatabase db(Engine::SQLite);
    seedHotel(db);
    // 100,000 pending bookings, two nights each, spread over the year from tomorrow.
    db.exec(QStringLiteral(
                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                "insert into t_SejourInternet (IdSejourInternet, dtSejourInternet, bolActifSejourInternet, "
                "txtActionSejourInternet, txtReferenceSejourInternet, txtDistributeurSejourInternet, "
                "memXMLSejourInternet, intTypeChambreSejourInternet) "
                "select -i, '2026-01-05 08:00:00', 1, 'Create', 'P-' || i, 'AvailPro', "
                "'<booking id=\"P-' || i || '\" action=\"Create\"><rooms><room id=\"DBL\"><stays>"
                "<stay from=\"' || date('%1', '+' || (1 + i % 360) || ' day') || '\" to=\"' || "
                "date('%1', '+' || (2 + i % 360) || ' day') || '\" quantity=\"1\"/></stays></room></rooms>"
                "</booking>', 1 from n")
                .arg(Today.toString(Qt::ISODate)));
    const std::unique_ptr<TdtmDatabase> hotel = db.openModule();
    HttpClient http;
    int lines = 0;
    AvailabilityUpload upload(*hotel, http, [&lines](const QString &, LogKind) { ++lines; });
    ChannelSettings settings;
    settings.userName = QStringLiteral("user");
    settings.password = encipherPassword(QStringLiteral("secret"), ChannelPasswordKey);
    settings.hotelId = QStringLiteral("H1");
    settings.updateInventoryUrl = QStringLiteral("https://channel.invalid/UpdateInventory");
    ChannelUploadState state;
    QElapsedTimer timer;
    timer.start();
    const int sent = upload.UpdateAvailability(AvailProId, settings, state, true, false, 365, 1);
    std::printf("one upload with 100,000 pending bookings: %lld ms (%d counts, %d log lines), peak %ld MiB "
                "(goal <= 5 s, < 200 MiB)\n",
                static_cast<long long>(timer.elapsed()), sent, lines, peakMiB());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    setClockForTesting([] { return QDateTime(Today, QTime(9, 0)); });
    for (void (*bench)() : {manyBookings, largeBooking, largeUpload}) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            try {
                // The upload's simulation file goes to a data folder of the bench's own.
                const QString folder =
                    QDir::tempPath() + QStringLiteral("/velmora-hardening-bench-%1").arg(getpid());
                QDir().mkpath(folder);
                qputenv("VELMORA_DATA_DIR", folder.toUtf8());
                resetDataFolderForTesting();
                bench();
                QDir(folder).removeRecursively();
            } catch (const std::exception &e) {
                std::printf("failed: %s\n", e.what());
                std::fflush(stdout);
                _exit(1);
            }
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    return 0;
}
