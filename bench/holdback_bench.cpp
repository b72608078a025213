// One availability upload holding back 20,000 pending bookings of 9,855 room-nights each (27
// stays of 365 nights, each just under the per-booking bound of 10,000), stays that begin up to
// 200 days before the upload and end up to 555 days after it starts: most of their nights lie
// outside the upload's window of 365 days. The upload is the program's own
// (AvailabilityUpload::UpdateAvailability, sent to the channel simulator), on a hotel of 40
// rooms in 4 types, on SQLite and, when VELMORA_TEST_PG is set, on PostgreSQL.
//
// Prints the upload's time and the process's peak resident memory during it (VmHWM, reset
// before the upload through /proc/self/clear_refs), and the rooms held back on the first night.
// Goal: at most 5 s and under 200 MB. Never fails on time.

#include "channels/AvailabilityUpload.h"
#include "common/ChannelSettings.h"
#include "common/HttpClient.h"
#include "common/PasswordCipher.h"
#include "support/TestDatabase.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <ctime>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int Bookings = 20000;
constexpr int StaysPerBooking = 27;
constexpr int StayNights = 365;
constexpr int WindowDays = 365;
const char *const Types[] = {"DBL", "SGL", "TWN", "STE"};

// Stay k of every booking: type k % 4, from 200 days before today, 15 days later for each k.
QString bookingXml(const QDate &today) {
    QString xml = QStringLiteral(R"(<booking id="X" action="Create"><rooms>)");
    for (int k = 0; k < StaysPerBooking; ++k) {
        const QDate from = today.addDays(-200 + 15 * k);
        xml +=
            QStringLiteral(R"(<room id="%1"><stays><stay from="%2" to="%3" quantity="1" unitPrice="80.00"/>)"
                           R"(</stays></room>)")
                .arg(QLatin1String(Types[k % 4]), from.toString(Qt::ISODate),
                     from.addDays(StayNights - 1).toString(Qt::ISODate));
    }
    return xml + QStringLiteral("</rooms></booking>");
}

void seed(TestDatabase &db, const QDate &today) {
    for (int room = 0; room < 40; ++room)
        db.exec(QStringLiteral("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, "
                               "dtDebutValiditeChambre, dtFinValiditeChambre) values (%1, 'C%1', '%2', "
                               "'2000-01-01 00:00:00', '2199-01-01 00:00:00')")
                    .arg(room + 1)
                    .arg(QLatin1String(Types[room % 4])));
    for (int day = 0; day < WindowDays; ++day)
        db.exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('%1 00:00:00')")
                    .arg(today.addDays(day).toString(Qt::ISODate)));
    const bool sqlite = db.engine() == Engine::SQLite;
    const QString rows = sqlite ? QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 "
                                                 "from n where i < %1) ")
                                      .arg(Bookings)
                                : QString();
    const QString source = sqlite ? QStringLiteral("from n")
                                  : QStringLiteral("from generate_series(1, %1) as n(i)").arg(Bookings);
    db.exec(
        rows +
        QStringLiteral("insert into t_SejourInternet (IdSejourInternet, dtSejourInternet, "
                       "bolActifSejourInternet, txtActionSejourInternet, txtReferenceSejourInternet, "
                       "txtDistributeurSejourInternet, memXMLSejourInternet, intTypeChambreSejourInternet) "
                       "select -i, '2024-05-01 08:00:00', 1, 'Create', 'P-' || i, 'AvailPro', '%1', 1 ")
            .arg(bookingXml(today)) +
        source);
}

// The process's peak resident memory in MiB since the last reset.
double peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Processor time of the process, every thread: on a shared machine the wall time also counts
// the other programs' turns.
double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

void run(Engine engine) {
    const QDate today = QDate::currentDate();
    TestDatabase db(engine);
    seed(db, today);
    const std::unique_ptr<TdtmDatabase> hotel = db.openModule();

    sim::ChannelSimulator simulator;
    const QString path = sim::ChannelSimulator::updateInventoryPath(AvailProId);
    ChannelSettings settings;
    settings.userName = QStringLiteral("user");
    settings.password = encipherPassword(QStringLiteral("secret"), ChannelPasswordKey);
    settings.hotelId = QStringLiteral("H1");
    settings.updateInventoryUrl = simulator.url(path);

    HttpClient http;
    QString heldLine;
    AvailabilityUpload upload(*hotel, http, [&heldLine](const QString &line, LogKind) {
        if (line.contains(QStringLiteral("déduite(s)")))
            heldLine = line;
    });
    int heldFirstNight = -1;
    upload.setSentObserver([&heldFirstNight](const SentAvailability &sent) {
        for (const HeldBackCell &cell : sent.heldBack)
            if (cell.type == QLatin1String("DBL") && cell.date == QDate::currentDate())
                heldFirstNight = int(cell.bookings.size()) + cell.otherBookings;
    });
    ChannelUploadState state;
    const bool reset = resetPeak();
    const double before = peakMiB();
    QElapsedTimer timer;
    timer.start();
    const double processorBefore = processorSeconds();
    const int sent = upload.UpdateAvailability(AvailProId, settings, state, false, false, WindowDays, 1);
    const qint64 ms = timer.elapsed();
    const double processor = processorSeconds() - processorBefore;
    const double peak = peakMiB();
    std::printf("%-10s %d pending bookings of %d room-nights, window %d days: upload in %lld ms "
                "(%.2f s of processor), peak RSS %.0f MiB (%.0f MiB before it%s); %d counts sent\n"
                "%-10s %s; DBL tonight held by %d bookings\n",
                engineName(engine).c_str(), Bookings, StaysPerBooking * StayNights, WindowDays,
                static_cast<long long>(ms), processor, peak, before, reset ? "" : ", peak not reset", sent,
                "", qPrintable(heldLine), heldFirstNight);
}

} // namespace

int main() {
    for (Engine engine : {Engine::SQLite, Engine::PostgreSQL}) {
        if (engine != Engine::SQLite && !postgresConfigured()) {
            std::printf("%-10s skipped: VELMORA_TEST_PG is not set\n", engineName(engine).c_str());
            continue;
        }
        try {
            run(engine);
        } catch (const std::exception &e) {
            std::printf("%-10s failed: %s\n", engineName(engine).c_str(), e.what());
            return 1;
        }
    }
    return 0;
}
