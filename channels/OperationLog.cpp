#include "channels/OperationLog.h"

#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/Directories.h"
#include "common/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace velmora {

namespace {

QString databaseMessage(const QSqlError &error) {
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Erreur inconnue de la base de données.") : text;
}

} // namespace

QString OperationLog::dateText(const QDateTime &value) {
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

OperationLog::OperationLog(QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("velmora-log-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

OperationLog::~OperationLog() {
    close();
}

QString OperationLog::resolveLogFile(const QString &logFileName) {
    QString name = settingPath(logFileName);
    // An Access log from a Windows installation cannot be opened here; its SQLite successor
    // takes its place beside it.
    if (name.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
        name = name.left(name.size() - 4) + QStringLiteral(".db");
    if (name.startsWith(QLatin1Char('.')))
        return GetDataFileName(name, false);
    return name;
}

void OperationLog::open(const QString &logFileName) {
    close();
    m_fileName = resolveLogFile(logFileName);
    // SQLite would take an empty name for a private temporary database: every line would vanish
    // at the end of the program.
    if (m_fileName.trimmed().isEmpty())
        throw Error(QStringLiteral("Fichier de log non défini (Log_FileName)."));

    QString compactionFailure;
    if (QFileInfo::exists(m_fileName)) {
        try {
            CompactJetDatabase(m_fileName);
        } catch (const std::exception &e) {
            compactionFailure = errorMessage(e);
        }
    }

    openConnection();

    if (compactionFailure.isEmpty())
        WriteLog(QStringLiteral("Compactage des logs effectué avec succès"));
    else
        WriteLog(QStringLiteral("Erreur lors du compactage des logs : ") + compactionFailure);
}

void OperationLog::openConnection() {
    const QFileInfo file(m_fileName);
    if (!file.exists())
        QDir().mkpath(file.absolutePath());

    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(m_fileName);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            failure = databaseMessage(db.lastError());
        } else {
            // The row id is declared so that compaction keeps it: it orders the lines of one
            // millisecond. The index serves the newest-first reading and the purge.
            QSqlQuery query(db);
            for (const char *statement :
                 {"CREATE TABLE IF NOT EXISTS Log (Id INTEGER PRIMARY KEY, Date TEXT NOT NULL, Texte TEXT)",
                  "CREATE INDEX IF NOT EXISTS IX_Log_Date ON Log (Date)"}) {
                if (!query.exec(QString::fromLatin1(statement))) {
                    failure = databaseMessage(query.lastError());
                    break;
                }
            }
            query.finish();
        }
        if (!failure.isEmpty())
            db.close();
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(m_connectionName);
        throw Error(failure);
    }
    m_open = true;
}

void OperationLog::close() {
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    m_open = false;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool OperationLog::IsLogOpen() const {
    return m_open;
}

QString OperationLog::fileName() const {
    return m_fileName;
}

void OperationLog::WriteLog(const QString &text) {
    if (!m_open)
        return;
    const QDateTime when = currentDateTime();
    {
        QSqlQuery insert(QSqlDatabase::database(m_connectionName, false));
        insert.prepare(QStringLiteral("INSERT INTO Log (Date, Texte) VALUES (?, ?)"));
        insert.addBindValue(dateText(when));
        insert.addBindValue(text);
        if (!insert.exec())
            qWarning("Ligne de log refusée par la base de données : %s",
                     qUtf8Printable(databaseMessage(insert.lastError())));
    }
    Q_EMIT lineWritten(when, text);
}

void OperationLog::PurgeLog(int purgeDelayDays) {
    if (!m_open)
        return;
    const QDateTime cutoff = currentDateTime().addDays(-purgeDelayDays);
    int deleted = 0;
    {
        QSqlQuery purge(QSqlDatabase::database(m_connectionName, false));
        purge.prepare(QStringLiteral("DELETE FROM Log WHERE Date < :date"));
        purge.bindValue(QStringLiteral(":date"), dateText(cutoff));
        if (!purge.exec())
            throw Error(databaseMessage(purge.lastError()));
        deleted = purge.numRowsAffected();
    }
    if (deleted > 0)
        WriteLog(QStringLiteral("%1 ligne(s) de log purgée(s).").arg(deleted));
}

} // namespace velmora
