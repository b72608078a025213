/*
 * Keeps overbooking alerts as rows of table OverbookingAlerts in the log's SQLite file and reads
 * them back. OverbookingAlertLog is the writing side: open creates the table and its index when
 * absent, then append inserts one row or a list in one transaction, and purge deletes by moment.
 * OverbookingAlertReader opens the file read-only and notes at construction whether the table
 * exists. Its since returns the rows from a moment on. Both sides write and compare At as
 * OperationLog::dateText text, so comparisons on that column follow time order, and both use
 * AlertNightFormat for nights.
 */
#include "log/OverbookingAlerts.h"

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "log/OperationLog.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace velmora {

namespace {

const QString AlertTable = QStringLiteral("OverbookingAlerts");

// The moment's index serves the day's reading and the purge.
const char *const AlertSchema[] = {
    "CREATE TABLE IF NOT EXISTS OverbookingAlerts (Id INTEGER PRIMARY KEY, At TEXT NOT NULL, "
    "Channel TEXT NOT NULL, Reference TEXT NOT NULL, Type TEXT NOT NULL, Night TEXT NOT NULL, "
    "FreeRooms INTEGER NOT NULL, AskedRooms INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS IX_OverbookingAlerts_At ON OverbookingAlerts (At)",
};

const QString AlertNightFormat = QStringLiteral("yyyy-MM-dd");

// Never null: the columns are NOT NULL and an absent text is an empty one.
QString alertText(const QString &value) {
    // An invalid night formats to a null string; this turns it, like any other null text, into an
    // empty one before it is bound.
    return value.isNull() ? QString(QLatin1String("")) : value;
}

} // namespace

OverbookingAlertLog::OverbookingAlertLog()
    : m_connection("velmora-alerts-") {}

OverbookingAlertLog::~OverbookingAlertLog() = default;

void OverbookingAlertLog::open(const QString &logFile) {
    m_connection.open(logFile, LogConnection::Access::ReadWrite);
    try {
        // Should a statement fail, the connection is closed before the error goes on, so isOpen is
        // false and append refuses to write into a half-prepared file.
        for (const char *statement : AlertSchema)
            m_connection.execute(QString::fromLatin1(statement));
    } catch (const Error &) {
        m_connection.close();
        throw;
    }
}

void OverbookingAlertLog::close() {
    m_connection.close();
}

bool OverbookingAlertLog::isOpen() const {
    return m_connection.isOpen();
}

void OverbookingAlertLog::append(const OverbookingAlert &alert) {
    if (!isOpen())
        throw Error(QStringLiteral("Journal des alertes de surréservation non ouvert."));
    m_connection.execute(QStringLiteral("INSERT INTO OverbookingAlerts (At, Channel, Reference, Type, Night, "
                                        "FreeRooms, AskedRooms) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                         {OperationLog::dateText(alert.at), alertText(alert.channel),
                          alertText(alert.reference), alertText(alert.type),
                          alertText(alert.night.toString(AlertNightFormat)), alert.freeRooms,
                          alert.askedRooms});
}

void OverbookingAlertLog::append(const QList<OverbookingAlert> &alerts) {
    // An empty list returns before the open check, so it does nothing even when the log is closed.
    if (alerts.isEmpty())
        return;
    if (!isOpen())
        throw Error(QStringLiteral("Journal des alertes de surréservation non ouvert."));
    // Each row goes through the single-row append, which checks isOpen again and binds the same
    // columns.
    m_connection.transaction([this, &alerts] {
        for (const OverbookingAlert &alert : alerts)
            append(alert);
    });
}

int OverbookingAlertLog::purge(int purgeDelayDays) {
    if (!isOpen())
        return 0;
    // With purgeDelayDays 30, a row dated exactly 30 days before now is kept and one a millisecond
    // older is deleted, since the comparison is strict.
    const QDateTime cutoff = currentDateTime().addDays(-purgeDelayDays);
    return m_connection.execute(QStringLiteral("DELETE FROM OverbookingAlerts WHERE At < ?"),
                                {OperationLog::dateText(cutoff)});
}

OverbookingAlertReader::OverbookingAlertReader(const QString &logFile)
    : m_connection("velmora-alerts-reader-") {
    // A folder where the program never wrote its log has no alert, which is no fault.
    if (!QFileInfo::exists(logFile))
        return;
    // When the file is missing, the constructor returned with m_exists false and the connection
    // closed, and since then answers empty without touching it.
    m_connection.open(logFile, LogConnection::Access::ReadOnly);
    // Read here, so that a file that is no database fails now rather than at a reading.
    m_connection.execute(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {AlertTable},
        [this](const QSqlQuery &query) { m_exists = query.value(0).toInt() > 0; });
}

OverbookingAlertReader::~OverbookingAlertReader() = default;

QList<OverbookingAlert> OverbookingAlertReader::since(const QDateTime &since) const {
    // This also covers a file whose table was never created.
    if (!m_exists)
        return {};
    QList<OverbookingAlert> alerts;
    m_connection.execute(
        QStringLiteral(
            "SELECT At, Channel, Reference, Type, Night, FreeRooms, AskedRooms FROM OverbookingAlerts "
            "WHERE At >= ? ORDER BY At DESC, Id DESC"),
        {OperationLog::dateText(since)}, [&alerts](const QSqlQuery &query) {
            OverbookingAlert alert;
            alert.at = fromDatabaseValue(query.value(0));
            alert.channel = query.value(1).toString();
            alert.reference = query.value(2).toString();
            alert.type = query.value(3).toString();
            // A stored night that does not match the format reads back as an invalid QDate.
            alert.night = QDate::fromString(query.value(4).toString(), AlertNightFormat);
            alert.freeRooms = query.value(5).toInt();
            alert.askedRooms = query.value(6).toInt();
            alerts << alert;
        });
    return alerts;
}

} // namespace velmora
