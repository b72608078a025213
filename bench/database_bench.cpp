// Prints the time to generate the whole calendar from an empty table and to hand out 10,000
// identifiers with packets of 1, 10 and 100, on SQLite and (when VELMORA_TEST_PG is set)
// PostgreSQL. A benchmark, not a test: it prints figures and never fails on time.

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
    }
    return 0;
}
