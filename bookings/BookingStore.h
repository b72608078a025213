#pragma once

#include "bookings/BookingValues.h"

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

    // True when the latest row stored for the booking's reference and channel (its
    // `distributor`, the display name the store writes) is this very version: the same action
    // as received (a "Modify" that superseded a row is stored as "Create") and the same booking
    // text. One select on the reference's index, reading one row.
    bool isKnownVersion(const BookingValues &values);

    // True when a row of t_SejourInternet carries one of `ids` (none: false). Identifiers come
    // from NewId and are never handed out twice: such a row is the one that was inserted with it.
    bool holdsAnyRow(const QList<qint64> &ids);

    static QString createSql();
    static QString deactivateSql();
    static QString purgeSql();

private:
    QString latestVersionSql() const;
    void insertRow(qint64 id, const BookingValues &values, const QString &action, bool active);

    TdtmDatabase &m_database;
};

} // namespace velmora
