#pragma once

#include "bookings/BookingLedger.h"
#include "bookings/BookingValues.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace velmora {

class TdtmDatabase;

// What became of one booking in t_SejourInternet.
struct StoredBooking {
    qint64 id = 0;
    QString action;          // the action of the new row
    bool active = true;      // the active flag of the new row
    bool superseded = false; // an active "Create" row of the same reference was deactivated
    QString reference;       // the booking's reference and channel display name, as stored
    QString distributor;
    QString xml;      // the booking element as stored (card data: never log or trace it)
    int roomType = 0; // the room-type column it was stored with
};

// A version of a booking as t_SejourInternet holds it.
struct StoredVersion {
    QString action; // as stored ("Modify" that superseded a row: "Create")
    QString xml;
    QDateTime modified; // `dtSejourInternet`; invalid when it does not read
};

// Where an incoming version stands among those on record for its reference and channel.
struct VersionCheck {
    enum Verdict {
        New,         // the newest version: stored as the table of versions says
        Known,       // identical to a version on record: not stored again
        Older,       // older than the newest on record: stored inactive
        AfterCancel, // a "Create" dated as the cancellation on record: stored inactive
    };
    Verdict verdict = New;
    QDateTime newest; // the date of the newest version on record (Older, AfterCancel)
};

// The rules of a booking's versions. A version is known when a row holds it (the same booking
// text, and the same action, a "Modify" stored as "Create" included) or the ledger does (the
// digest of its action and text). Otherwise it is older when its `lastModificationDate` is
// before the newest on record (rows and ledger; a row whose date does not read counts as
// received at `now`); equal dates go to the version received last, except that a "Create" never
// follows a "Cancel" of the same date. Newest is never decided by identifier: two programs on
// one database each take their identifiers from their own batch.
VersionCheck checkVersion(const BookingValues &values, const QList<StoredVersion> &rows,
                          const QList<BookingLedger::Entry> &ledger, const QDateTime &now);

// The internet-stay store: the rows of t_SejourInternet from which the hotel application takes
// in the channels' bookings. At most one active "Create" row is kept per reference and channel:
// each new version of a booking deactivates the active "Create" rows of its reference stored by
// the same channel (`txtDistributeurSejourInternet`); two channels may use the same reference.
class BookingStore {
public:
    explicit BookingStore(TdtmDatabase &database)
        : m_database(database) {}

    // Clears the active flag of the active "Create" rows of the reference stored by the channel
    // whose display name is `distributor`; true when a row changed.
    bool DeactivateSejourInternet(const QString &reference, const QString &distributor);

    // Deletes the inactive rows whose last modification is at or before now minus `days` days
    // (time of day included); returns the number of rows deleted. Active rows always stay.
    int PurgeSejourInternet(int days);

    // Stores one booking: the deactivation of the earlier "Create" rows and the insert of the new
    // row happen together or not at all. The identifier is taken before the transaction starts
    // (on SQLite, NewId writes through a second connection that would wait for this one).
    //   incoming action   superseded   new row
    //   "Cancel"          yes          "Cancel", inactive (nothing is left to take in)
    //   "Modify"          yes          "Create", active (the hotel has not seen the first version)
    //   anything else     either       as received, active
    StoredBooking storeBooking(const BookingValues &values);
    // The same inside the caller's transaction, as row `id` (an identifier the caller took with
    // NewId before that transaction started).
    StoredBooking storeBookingAs(qint64 id, const BookingValues &values);
    // Rolls back the caller's transaction after a failure without hiding it: a failed rollback
    // only reaches the trace.
    void rollbackAfterFailure();

    // The versions of the booking's reference and channel (its `distributor`, the display name
    // the store writes) that t_SejourInternet holds. One select on the reference's index.
    QList<StoredVersion> storedVersions(const BookingValues &values);
    // Stores a version that is not the booking's newest (checkVersion) inside the caller's
    // transaction, as row `id`: inactive, its action as received, no other row touched.
    StoredBooking storeInactiveAs(qint64 id, const BookingValues &values);

    // True when a row of t_SejourInternet carries one of `ids` (none: false). Identifiers come
    // from NewId and are never handed out twice: such a row is the one that was inserted with it.
    bool holdsAnyRow(const QList<qint64> &ids);

    static QString createSql();
    static QString deactivateSql();
    static QString purgeSql();

private:
    void insertRow(qint64 id, const BookingValues &values, const QString &action, bool active);

    TdtmDatabase &m_database;
};

} // namespace velmora
