/*
 * Keeps a SQLite table of the booking versions already seen, one row per hotel database, channel,
 * reference and digest. The connection opens at first use and creates the table and its LastSeen
 * index. entriesOf reads the versions of many references in slices; record upserts versions
 * stamped now and then purges old rows at most once a day. Both share one connection and the time
 * of the next purge.
 */
#include "bookings/BookingLedger.h"

#include "common/Clock.h"
#include "common/DateTime.h"
#include "log/LogConnection.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QVariant>

namespace velmora {

namespace {

// The digest is part of the key, so one reference holds several versions; INSERT OR REPLACE
// overwrites only the row of the same version, refreshing its LastSeen.
const QString CreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS KnownVersion (Base TEXT NOT NULL, Distributor TEXT NOT NULL, "
    "Reference TEXT NOT NULL, Digest BLOB NOT NULL, Modified TEXT NOT NULL, Action TEXT NOT NULL, "
    "LastSeen TEXT NOT NULL, PRIMARY KEY (Base, Distributor, Reference, Digest))");
// Serves the purge's range delete on LastSeen.
const QString CreateIndex =
    QStringLiteral("CREATE INDEX IF NOT EXISTS ix_KnownVersion_LastSeen ON KnownVersion (LastSeen)");

} // namespace

BookingLedger::BookingLedger(QString file)
    : m_file(std::move(file)) {}

BookingLedger::~BookingLedger() = default;
BookingLedger::BookingLedger(BookingLedger &&) noexcept = default;
BookingLedger &BookingLedger::operator=(BookingLedger &&) noexcept = default;

// Action and text are joined by a newline before hashing; the raw 32-byte SHA-256 is stored as a
// BLOB.
QByteArray BookingLedger::digestOf(const QString &action, const QString &xml) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(action.toUtf8());
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(xml.toUtf8());
    return hash.result();
}

// The new connection replaces the old only once open and both CREATE statements succeed; a failure
// raises and keeps the earlier state.
LogConnection &BookingLedger::connection() {
    if (m_connection && m_connection->isOpen())
        return *m_connection;
    auto connection = std::make_unique<LogConnection>("velmora-ledger-");
    connection->open(m_file, LogConnection::Access::ReadWrite);
    connection->execute(CreateTable);
    connection->execute(CreateIndex);
    m_connection = std::move(connection);
    return *m_connection;
}

QHash<QString, QList<BookingLedger::Entry>>
BookingLedger::entriesOf(const QString &database, const QString &distributor, const QStringList &references) {
    QHash<QString, QList<Entry>> entries;
    // A group of bookings asks once, in slices that stay below SQLite's count of parameters.
    constexpr qsizetype Slice = 500;
    // An empty list runs no query and opens nothing. 1200 references give three queries of 500,
    // 500 and 200, each with two more parameters for base and distributor.
    for (qsizetype first = 0; first < references.size(); first += Slice) {
        const QStringList slice = references.mid(first, Slice);
        QVariantList values{database, distributor};
        for (const QString &reference : slice)
            values << reference;
        QStringList marks(slice.size(), QStringLiteral("?"));
        connection().execute(
            QStringLiteral("SELECT Reference, Digest, Modified, Action, LastSeen FROM KnownVersion "
                           "WHERE Base = ? AND Distributor = ? AND Reference IN (%1)")
                .arg(marks.join(QLatin1Char(','))),
            values, [&entries](const QSqlQuery &row) {
                // A reference without a row gets no key.
                entries[row.value(0).toString()].append(
                    {row.value(1).toByteArray(), fromDatabaseValue(row.value(2)), row.value(3).toString(),
                     fromDatabaseValue(row.value(4))});
            });
    }
    return entries;
}

void BookingLedger::record(const QString &database, const QList<Version> &versions) {
    // Returns before opening, so no file is created for nothing.
    if (versions.isEmpty())
        return;
    LogConnection &ledger = connection();
    const QDateTime now = currentDateTime();
    const QString seen = toDatabaseText(now);
    // Every version of the call gets the same LastSeen.
    ledger.transaction([&] {
        for (const Version &version : versions)
            ledger.execute(
                QStringLiteral("INSERT OR REPLACE INTO KnownVersion (Base, Distributor, Reference, "
                               "Digest, Modified, Action, LastSeen) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {database, version.distributor, version.reference, version.entry.digest,
                 toDatabaseText(version.entry.modified), version.entry.action, seen});
    });
    // A version the channels stopped serving long ago is recognised by no one any more.
    if (m_nextPurge.isValid() && now < m_nextPurge)
        return;
    // m_nextPurge starts invalid, so each instance purges at its first record; the delete runs
    // outside the transaction.
    ledger.execute(QStringLiteral("DELETE FROM KnownVersion WHERE LastSeen < ?"),
                   {toDatabaseText(now.addDays(-RetentionDays))});
    m_nextPurge = now.addDays(1);
}

} // namespace velmora
