#include "tools/demo/StoredResults.h"

#include "common/Error.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <functional>

namespace velmora::demo {

namespace {

QDateTime readDateTime(const QVariant &value) {
    const QString text = value.toString();
    QDateTime result = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!result.isValid())
        result = QDateTime::fromString(text.left(19), Qt::ISODate);
    return result;
}

// Runs `read` on a read-only connection to an existing SQLite file.
void withDatabase(const QString &path, const QString &sql, const std::function<void(QSqlQuery &)> &read) {
    if (!QFileInfo::exists(path))
        throw Error(QStringLiteral("%1 does not exist").arg(path));
    const QString name = QStringLiteral("velmora-demo-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            throw Error(path + QStringLiteral(": ") + db.lastError().text());
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            const QString message = query.lastError().text();
            query.finish();
            db.close();
            throw Error(path + QStringLiteral(": ") + message);
        }
        read(query);
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

QList<StoredStay> readStoredStays(const QString &hotelDatabase) {
    QList<StoredStay> stays;
    withDatabase(
        hotelDatabase,
        QStringLiteral("select IdSejourInternet, dtSejourInternet, bolActifSejourInternet, "
                       "txtActionSejourInternet, txtNomPartenaireSejourInternet, "
                       "txtReferenceSejourInternet, txtDistributeurSejourInternet, txtNomSejourInternet, "
                       "dtDebutSejourInternet, dtFinSejourInternet, dblPrixTTCSejourInternet, "
                       "dblPayeSejourInternet, intTypeChambreSejourInternet, "
                       "length(memXMLSejourInternet) from t_SejourInternet order by IdSejourInternet"),
        [&](QSqlQuery &query) {
            while (query.next()) {
                StoredStay s;
                s.id = query.value(0).toInt();
                s.modified = readDateTime(query.value(1));
                s.active = query.value(2).toInt() != 0;
                s.action = query.value(3).toString();
                s.partner = query.value(4).toString();
                s.reference = query.value(5).toString();
                s.distributor = query.value(6).toString();
                s.name = query.value(7).toString();
                s.start = readDateTime(query.value(8));
                s.end = readDateTime(query.value(9));
                s.total = query.value(10).toDouble();
                s.paid = query.value(11).toDouble();
                s.roomType = query.value(12).toInt();
                s.hasBookingText = query.value(13).toInt() > 0;
                stays.append(s);
            }
        });
    return stays;
}

QList<LogLine> readLastRunLog(const QString &logDatabase) {
    QList<LogLine> lines;
    withDatabase(logDatabase, QStringLiteral("select Date, Texte from Log order by Date, rowid"),
                 [&](QSqlQuery &query) {
                     while (query.next())
                         lines.append({query.value(0).toString(), query.value(1).toString()});
                 });
    // Opening the log writes its compaction line first thing at every start of the program.
    const QList<QStringList> starts{
        {QStringLiteral("Compactage des logs"), QStringLiteral("Erreur lors du compactage des logs")},
        {QStringLiteral("Lancement du programme")},
        {QStringLiteral("Debut de la mise à jour")},
    };
    for (const QStringList &start : starts) {
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            for (const QString &prefix : start)
                if (lines[i].text.startsWith(prefix))
                    return lines.mid(i);
    }
    return lines;
}

} // namespace velmora::demo
