// The run history as Status and the page "État" read it: rows that another version, a hand or
// a damaged disk may have written. The input is cut into lines, five to a row: run start, channel,
// kind, end and error text, stored as text. Besides not crashing, the health read from them is
// one of the four states, and its JSON is one object.

#include "common/Error.h"
#include "log/RunHistory.h"
#include "log/SyncHealth.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace velmora;

namespace {

QString historyFile() {
    static int argc = 1;
    static char name[] = "fuzz_history";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static QTemporaryDir folder;
    static const QString file = [] {
        const QString path = folder.path() + QStringLiteral("/Log.db");
        RunHistory history; // the table as the program makes it
        history.open(path);
        return path;
    }();
    return file;
}

void store(const QString &file, const QList<QByteArray> &lines) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
        db.setDatabaseName(file);
        if (!db.open())
            std::abort();
        QSqlQuery query(db);
        query.exec(QStringLiteral("DELETE FROM RunHistory"));
        db.transaction();
        for (qsizetype i = 0; i + 5 <= lines.size() && i < 5 * 50; i += 5) {
            query.prepare(QStringLiteral(
                "INSERT INTO RunHistory (RunStart, Channel, Kind, StartDate, EndDate, Uploaded, Downloaded, "
                "AvailabilitiesSent, Created, Modified, Cancelled, OverbookingAlerts, ErrorText, Stopped, "
                "UpToDate) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, 0, 0, 0, ?, 0, 0)"));
            const auto text = [&lines, i](int field) { return QString::fromUtf8(lines[i + field]); };
            const qsizetype flags = lines[i + 1].size() + lines[i + 3].size();
            query.addBindValue(text(0));
            query.addBindValue(text(1));
            query.addBindValue(text(2));
            query.addBindValue(text(0));
            query.addBindValue(text(3));
            query.addBindValue(int(flags & 1));
            query.addBindValue(int((flags >> 1) & 1));
            query.addBindValue(int(flags % 7));
            query.addBindValue(text(4));
            query.exec();
        }
        db.commit();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fuzz"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString file = historyFile();
    store(file, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\n'));
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 15, 0));
    SyncHealth health;
    try {
        const RunHistoryReader history(file);
        health = evaluateSyncHealth(history, now);
        history.lastRuns(3);
    } catch (const Error &) {
        return 0;
    }
    if (int(health.state) < 0 || int(health.state) > 3)
        std::abort();
    if (!QJsonDocument::fromJson(health.toJson().toUtf8()).isObject())
        std::abort();
    health.toText();
    return 0;
}
