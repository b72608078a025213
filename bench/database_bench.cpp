// Prints the time to generate the whole calendar from an empty table, to hand out 10,000
// identifiers with packets of 1, 10 and 100, and of one look of the reactive mode at the planning
// (HasPlanningChanges) on a hotel's five years of recorded changes, on SQLite and (when
// VELMORA_TEST_PG is set) PostgreSQL. A benchmark, not a test: it prints figures and never fails
// on time.

#include "channels/PlanningChanges.h"
#include "support/TestApplication.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace velmora;
using namespace velmora::test;

namespace {

double calendarSeconds(Engine engine) {
    TestDatabase db(engine);
    auto module = db.openModule();
    QElapsedTimer timer;
    timer.start();
    if (module->CheckCalendar() != 0)
        std::fprintf(stderr, "calendar generation failed\n");
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("    calendar rows: %d\n",
                db.scalar(QStringLiteral("select count(*) from t_Calendrier")).toInt());
    return seconds;
}

double identifierSeconds(Engine engine, int packetSize, int count) {
    TestDatabase db(engine);
    for (int i = 0; i < 200; ++i)
        db.exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('%1 00:00:00')")
                    .arg(QDate(2030, 1, 1).addDays(i).toString(Qt::ISODate)));
    auto module = db.openModule();
    module->setIdGenPacketSize(packetSize);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        module->NewId();
    return timer.nsecsElapsed() / 1e9;
}

// The changes a hotel of 100 rooms records in five years: 150,000 rows, one every 17.5 minutes,
// the kinds of bookings mixed with others (clients, rates). Returns the average seconds of one
// look that finds nothing (the common case: since the last upload) and of one that finds a change.
std::pair<double, double> planningLookSeconds(Engine engine) {
    TestDatabase db(engine);
    constexpr int Rows = 150000;
    const char *const kinds[] = {"Création réservation", "Mise à jour réservation", "Suppression réservation",
                                 "Création client", "Mise à jour tarif"};
    const QDateTime first(QDate(2021, 12, 13), QTime(8, 0));
    for (int begin = 0; begin < Rows; begin += 5000) {
        QString sql = QStringLiteral("insert into t_Modification (IdModification, txtCategorieModification, "
                                     "dtModification) values ");
        for (int i = begin; i < begin + 5000; ++i)
            sql += QStringLiteral("%1(%2, '%3', '%4')")
                       .arg(i == begin ? QString() : QStringLiteral(","))
                       .arg(i + 1)
                       .arg(QString::fromUtf8(kinds[i % 5]),
                            first.addSecs(qint64(i) * 1050).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        db.exec(sql);
    }
    db.exec(engine == Engine::SQLite ? QStringLiteral("analyze") : QStringLiteral("analyze t_Modification"));
    const QDateTime last = first.addSecs(qint64(Rows - 1) * 1050);
    const std::unique_ptr<TdtmDatabase> hotel = db.openModule();
    PlanningChanges changes(*hotel);
    constexpr int Looks = 1000;
    const auto average = [&](const QDateTime &since, bool expected) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Looks; ++i)
            if (changes.HasPlanningChanges(since) != expected)
                std::fprintf(stderr, "unexpected answer of the look\n");
        return timer.nsecsElapsed() / 1e9 / Looks;
    };
    const double nothing = average(last.addSecs(1), false);
    const double found = average(last.addSecs(-3600), true);
    return {nothing, found};
}

} // namespace

int main() {
    ensureApplication();
    std::vector<Engine> engines{Engine::SQLite};
    if (postgresConfigured())
        engines.push_back(Engine::PostgreSQL);
    else
        std::printf("(VELMORA_TEST_PG not set: PostgreSQL skipped)\n");

    std::printf("%-12s %-32s %12s %14s\n", "engine", "operation", "seconds", "per second");
    for (Engine engine : engines) {
        const std::string name = engineName(engine);
        const double calendar = calendarSeconds(engine);
        std::printf("%-12s %-32s %12.3f %14s\n", name.c_str(), "calendar from empty", calendar, "");
        for (int packet : {1, 10, 100}) {
            constexpr int Count = 10000;
            const double seconds = identifierSeconds(engine, packet, Count);
            const std::string label = "10,000 NewId, packet " + std::to_string(packet);
            std::printf("%-12s %-32s %12.3f %14.0f\n", name.c_str(), label.c_str(), seconds, Count / seconds);
            std::fflush(stdout);
        }
        const auto [nothing, found] = planningLookSeconds(engine);
        std::printf("%-12s %-32s %12.6f %14.0f\n", name.c_str(), "planning look, no change", nothing,
                    1 / nothing);
        std::printf("%-12s %-32s %12.6f %14.0f\n", name.c_str(), "planning look, a change", found, 1 / found);
        std::fflush(stdout);
    }
    return 0;
}
