// `Status` over a long history: 400,000 rows (two channels, a run a minute for 200,000 minutes,
// every thousandth failed, the newest AvailPro run failed), on SQLite on disk. Prints the best of
// five answers and the process's peak resident memory. A figure, never a test.

#include "app/StatusCommand.h"
#include "common/ChannelTable.h"
#include "common/DataFolder.h"
#include "log/RunHistory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

using namespace velmora;

namespace {

// Formats the moment in UTC to the millisecond with a trailing 'Z', the form the inserted
// RunStart, StartDate and EndDate columns take.
QString utc(const QDateTime &moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Writes runs × 2 history rows into logFile in a single transaction over its own connection named
// "fill"; false as soon as any step fails.
bool fill(const QString &logFile, int runs) {
    {
        // Scoped so that this history is gone before the fill connection opens the same file.
        RunHistory history; // the schema and its indexes, as the program makes them
        history.open(logFile);
    }
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(logFile);
        // Each later step runs only while ok holds, so one failure skips the rest down to the
        // commit.
        ok = db.open() && db.transaction();
        QSqlQuery insert(db);
        ok = ok &&
             insert.prepare(QStringLiteral(
                 "INSERT INTO RunHistory (RunStart, Channel, Kind, StartDate, EndDate, Uploaded, "
                 "Downloaded, AvailabilitiesSent, Created, Modified, Cancelled, OverbookingAlerts, "
                 "ErrorText, Stopped, UpToDate) VALUES (?, ?, 'scheduled', ?, ?, ?, ?, 6, 1, 0, 0, 0, ?, "
                 "0, 0)"));
        const QDateTime now = QDateTime::currentDateTime();
        for (int run = 0; ok && run < runs; ++run) {
            // Runs one minute apart, ending one minute before now: with 200,000 runs, run 0 starts
            // 200,000 minutes ago and the last run 60 s ago.
            const QDateTime start = now.addSecs(-60LL * (runs - run));
            for (const QString &channel : {ChamonixResaId, AvailProId}) {
                // Runs 999, 1999, … fail on both channels: 200 runs, 400 failed rows for 200,000
                // runs.
                const bool failed = run % 1000 == 999 || (run == runs - 1 && channel == AvailProId);
                insert.addBindValue(utc(start));
                insert.addBindValue(channel);
                insert.addBindValue(utc(start));
                insert.addBindValue(utc(start.addSecs(2)));
                insert.addBindValue(failed ? 0 : 1);
                insert.addBindValue(failed ? 0 : 1);
                insert.addBindValue(failed ? QStringLiteral("HTTP/1.1 500 Internal Server Error")
                                           : QString(""));
                ok = insert.exec();
            }
        }
        // The loop stops at the first failed insert, so only that error is printed.
        if (!ok)
            std::fprintf(stderr, "%s\n", qUtf8Printable(insert.lastError().text()));
        insert.finish();
        ok = ok && db.commit();
        db.close();
    }
    // Only valid once the connection and its query are out of scope, which the block above
    // ensures.
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

} // namespace

int main(int argc, char *argv[]) {
    // As the program does: the zone file read once, not at every conversion.
    ::setenv("TZ", ":/etc/localtime", 0);
    QCoreApplication application(argc, argv);
    const int runs = 200000;
    // Removed with its contents when the object goes out of scope at the end of main.
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/status-bench-XXXXXX"));
    qputenv("VELMORA_DATA_DIR", folder.path().toUtf8());
    QDir(folder.path()).mkpath(QStringLiteral("Log"));
    const QString logFile = folder.path() + QStringLiteral("/Log/Log.db");
    if (!fill(logFile, runs)) {
        std::fprintf(stderr, "history not written\n");
        return 1;
    }
    qint64 best = -1;
    StatusCommand::Outcome outcome;
    // Times are kept in microseconds (nsecsElapsed / 1000) and printed in seconds (/ 1e6); only
    // the last outcome is kept.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QElapsedTimer timer;
        timer.start();
        outcome = StatusCommand::check(false);
        const qint64 elapsed = timer.nsecsElapsed() / 1000;
        best = best < 0 ? elapsed : std::min(best, elapsed);
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, hence / 1024; only the first line of the status output
    // is shown.
    std::printf("Status, %d history rows: best of 5 %.3f s, peak memory %.1f MB, exit code %d\n%s", runs * 2,
                double(best) / 1e6, double(usage.ru_maxrss) / 1024.0, outcome.exitCode,
                qUtf8Printable(outcome.output.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n')));
    return 0;
}
