#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace velmora {

class LogConnection;

// The ledger of the booking versions stored: what recognises a version that a channel serves
// again after the purge deleted its row of t_SejourInternet. A SQLite file of the program's own
// in the data folder (FileName), never a table of the hotel's: one entry per hotel database,
// channel, reference and version (the SHA-256 of its action and booking text), with the version's
// date and action. An entry is kept RetentionDays after the version was last stored or served.
class BookingLedger {
public:
    // What the ledger knows of one version of a booking.
    struct Entry {
        QByteArray digest;
        QDateTime modified; // the version's `lastModificationDate`
        QString action;     // as received
        QDateTime lastSeen; // when it was last stored or served (entriesOf)
    };
    // A version stored or served again, for record().
    struct Version {
        QString distributor; // the channel's display name, as stored
        QString reference;
        Entry entry;
    };

    // `file` is created at the first record.
    explicit BookingLedger(QString file);
    ~BookingLedger();
    BookingLedger(BookingLedger &&) noexcept;
    BookingLedger &operator=(BookingLedger &&) noexcept;

    const QString &file() const { return m_file; }

    // The versions on record for each of `references` of the channel in the hotel database
    // `database` (a reference without any is absent). Raises Error when the file cannot be
    // opened or read.
    QHash<QString, QList<Entry>> entriesOf(const QString &database, const QString &distributor,
                                           const QStringList &references);
    // Records `versions` as seen now (their lastSeen is not read), in one transaction; then, at most once a
    // day, forgets the entries seen last more than RetentionDays ago. Raises Error when the file cannot be
    // written.
    void record(const QString &database, const QList<Version> &versions);

    // The digest that names a version: its action and its booking text.
    static QByteArray digestOf(const QString &action, const QString &xml);

    static constexpr int RetentionDays = 400;
    // In the data folder.
    static constexpr const char *FileName = "KnownVersions.db";

private:
    LogConnection &connection();

    QString m_file;
    std::unique_ptr<LogConnection> m_connection;
    QDateTime m_nextPurge;
};

} // namespace velmora
