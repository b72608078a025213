/*
 * Reads, writes, deactivates and purges the rows of t_SejourInternet that hold downloaded
 * bookings, and judges an incoming version against those rows and the ledger. storeBookingAs first
 * deactivates the active "Create" row of the booking's reference and distributor, then inserts the
 * new row, with its action and activity derived from whether a row was superseded. storeBooking
 * wraps that in a transaction of its own, while storeBookingAs, storeInactiveAs and
 * rollbackAfterFailure let a caller run several bookings under one transaction. checkVersion works
 * on the rows that storedVersions returns plus the ledger's entries.
 */
#include "bookings/BookingStore.h"

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "database/TdtmDatabase.h"

#include <QSqlQuery>
#include <QStringList>

namespace velmora {

namespace {

// The action texts compared with a booking's action. "Create" is also the only action that
// deactivateSql supersedes.
const QString CreateAction = QStringLiteral("Create");
const QString ModifyAction = QStringLiteral("Modify");
const QString CancelAction = QStringLiteral("Cancel");

// Absent attributes read as null texts, which drivers bind as NULL; the row holds empty texts.
QString text(const QString &value) {
    // Returns a non-null empty text for a null one. The digest in checkVersion and the row
    // comparison then see the same value that insertRow writes.
    return value.isNull() ? QString(QLatin1String("")) : value;
}

// Rolls back the booking's transaction without hiding the error that made it necessary; a
// failed rollback only reaches the trace.
void rollbackAfter(TdtmDatabase &database) {
    try {
        database.Rollback();
    } catch (const std::exception &e) {
        // The error that started the rollback is the one to report, even when the trace that
        // would record this one cannot be written either.
        try {
            database.WriteTrace(QStringLiteral("Rollback impossible : ") + errorMessage(e));
        } catch (const std::exception &) {
        }
    }
}

} // namespace

// Fourteen columns, each with a named placeholder bound under the same name by insertRow.
QString BookingStore::createSql() {
    return QStringList{
        QStringLiteral("insert into t_SejourInternet "),
        QStringLiteral(
            "( IdSejourInternet, dtSejourInternet, bolActifSejourInternet, txtActionSejourInternet, "
            "txtNomPartenaireSejourInternet,"),
        QStringLiteral("txtReferenceSejourInternet, txtDistributeurSejourInternet, txtNomSejourInternet, "
                       "memXMLSejourInternet, "),
        QStringLiteral("dtDebutSejourInternet, dtFinSejourInternet, dblPrixTTCSejourInternet , "
                       "dblPayeSejourInternet, intTypeChambreSejourInternet )"),
        QStringLiteral("Values"),
        QStringLiteral(
            "( :IdSejourInternet, :dtSejourInternet, :bolActifSejourInternet, :txtActionSejourInternet, "
            ":txtNomPartenaireSejourInternet,"),
        QStringLiteral(":txtReferenceSejourInternet, :txtDistributeurSejourInternet, :txtNomSejourInternet, "
                       ":memXMLSejourInternet, "),
        QStringLiteral(":dtDebutSejourInternet, :dtFinSejourInternet, :dblPrixTTCSejourInternet , "
                       ":dblPayeSejourInternet, :intTypeChambreSejourInternet )"),
    }
        .join(QLatin1Char('\n'));
}

// The active flag appears under two parameter names: one to set it to 0, one to select the rows
// still at 1. Only active "Create" rows of the same reference and distributor are turned inactive.
QString BookingStore::deactivateSql() {
    return QStringList{
        QStringLiteral("update t_SejourInternet set"),
        QStringLiteral("bolActifSejourInternet = :bolActifSejourInternet"),
        QStringLiteral("where"),
        QStringLiteral("bolActifSejourInternet = :bolActifSejourInternet2"),
        QStringLiteral("AND"),
        QStringLiteral("txtActionSejourInternet = :txtActionSejourInternet"),
        QStringLiteral("AND"),
        QStringLiteral("txtReferenceSejourInternet = :txtReferenceSejourInternet"),
        QStringLiteral("AND"),
        QStringLiteral("txtDistributeurSejourInternet = :txtDistributeurSejourInternet"),
    }
        .join(QLatin1Char('\n'));
}

// Only inactive rows dated at or before the cutoff are deleted; active rows stay however old they
// are.
QString BookingStore::purgeSql() {
    return QStringList{
        QStringLiteral("delete from t_SejourInternet"),
        QStringLiteral("where"),
        QStringLiteral("bolActifSejourInternet=0 AND dtSejourInternet<=:dateLast"),
    }
        .join(QLatin1Char('\n'));
}

// Returns the action, document and date of each row with the booking's reference and distributor,
// active or not, for checkVersion to compare against.
QList<StoredVersion> BookingStore::storedVersions(const BookingValues &values) {
    // Every version, not only the latest: a channel serves old versions again, late.
    QSqlQuery query = m_database.OpenQuery(
        QStringLiteral("select txtActionSejourInternet, memXMLSejourInternet, dtSejourInternet "
                       "from t_SejourInternet where txtReferenceSejourInternet = :txtReferenceSejourInternet "
                       "and txtDistributeurSejourInternet = :txtDistributeurSejourInternet"),
        {{QStringLiteral("txtReferenceSejourInternet"), text(values.reference)},
         {QStringLiteral("txtDistributeurSejourInternet"), text(values.distributor)}});
    QList<StoredVersion> versions;
    while (query.next())
        versions.append(
            {query.value(0).toString(), query.value(1).toString(), fromDatabaseValue(query.value(2))});
    // A select left open holds a read lock that would block the other connection's writes.
    query.finish();
    return versions;
}

// A version is known when a row has the same document and the same action, or holds "Create"
// against an incoming "Modify", since storeBookingAs stores a superseding Modify as Create. It is
// also known when a ledger entry has the digest of its action and document. Any other row or entry
// only feeds the newest date and the newest cancellation. The first match returns at once.
VersionCheck checkVersion(const BookingValues &values, const QList<StoredVersion> &rows,
                          const QList<BookingLedger::Entry> &ledger, const QDateTime &now) {
    const QString xml = text(values.xml);
    const QByteArray digest = BookingLedger::digestOf(values.action, xml);
    VersionCheck check;
    QDateTime cancelled; // the newest cancellation on record
    const auto onRecord = [&](const QString &action, QDateTime modified) {
        // Such a row ranks as received now, so any incoming version dated before now is judged
        // Older than it.
        if (!modified.isValid())
            modified = now; // a date that does not read counts as received now
        if (!check.newest.isValid() || modified > check.newest)
            check.newest = modified;
        if (action == CancelAction && (!cancelled.isValid() || modified > cancelled))
            cancelled = modified;
    };
    for (const StoredVersion &row : rows) {
        // The document is compared here, not in the statement: a long text column cannot be
        // compared with "=" on every engine.
        if ((row.action == values.action || (row.action == CreateAction && values.action == ModifyAction)) &&
            row.xml == xml)
            return {VersionCheck::Known, {}};
        onRecord(row.action, row.modified);
    }
    for (const BookingLedger::Entry &entry : ledger) {
        if (entry.digest == digest)
            return {VersionCheck::Known, {}};
        onRecord(entry.action, entry.modified);
    }
    // Older is tested first. Example with rows Create 10:00 and Cancel 12:00: an incoming Create
    // at 11:00 is Older (newest 12:00). A Create at 12:00 is not older, but 12:00 <= 12:00 makes
    // it AfterCancel, with newest set to the 12:00 cancellation.
    if (check.newest.isValid() && values.lastModification < check.newest)
        check.verdict = VersionCheck::Older;
    else if (values.action == CreateAction && cancelled.isValid() && values.lastModification <= cancelled) {
        check.verdict = VersionCheck::AfterCancel;
        check.newest = cancelled;
    }
    return check;
}

// Without ids, returns false and sends no statement. Otherwise it is true when at least one of the
// ids has a row.
bool BookingStore::holdsAnyRow(const QList<qint64> &ids) {
    if (ids.isEmpty())
        return false;
    QStringList list;
    list.reserve(ids.size());
    for (const qint64 id : ids)
        list << QString::number(id);
    // Numbers written by this program, not a peer's text: written into the statement.
    QSqlQuery query = m_database.OpenQuery(
        QStringLiteral("select count(*) from t_SejourInternet where IdSejourInternet in (%1)")
            .arg(list.join(QLatin1Char(','))));
    const bool held = query.next() && query.value(0).toLongLong() > 0;
    query.finish();
    return held;
}

// True when at least one active "Create" row was turned inactive; storeBookingAs relies on this to
// derive the stored action and activity.
bool BookingStore::DeactivateSejourInternet(const QString &reference, const QString &distributor) {
    const int rows = m_database.ExecQuery(
        deactivateSql(), {
                             {QStringLiteral("bolActifSejourInternet"), 0},
                             {QStringLiteral("bolActifSejourInternet2"), 1},
                             {QStringLiteral("txtActionSejourInternet"), CreateAction},
                             {QStringLiteral("txtReferenceSejourInternet"), text(reference)},
                             {QStringLiteral("txtDistributeurSejourInternet"), text(distributor)},
                         });
    return rows > 0;
}

// Example: with 30 days, the inactive rows dated up to 30 days before now are deleted. Returns
// what ExecQuery reports for the delete.
int BookingStore::PurgeSejourInternet(int days) {
    const QDateTime dateLast = currentDateTime().addDays(-days);
    return m_database.ExecQuery(purgeSql(), {{QStringLiteral("dateLast"), dateLast}});
}

// dtSejourInternet receives the booking's last modification date, not the time of storing, and the
// stored action may differ from values.action.
void BookingStore::insertRow(qint64 id, const BookingValues &values, const QString &action, bool active) {
    m_database.ExecQuery(createSql(),
                         {
                             {QStringLiteral("IdSejourInternet"), id},
                             {QStringLiteral("dtSejourInternet"), values.lastModification},
                             {QStringLiteral("bolActifSejourInternet"), active ? 1 : 0},
                             {QStringLiteral("txtActionSejourInternet"), text(action)},
                             {QStringLiteral("txtNomPartenaireSejourInternet"), text(values.origin)},
                             {QStringLiteral("txtReferenceSejourInternet"), text(values.reference)},
                             {QStringLiteral("txtDistributeurSejourInternet"), text(values.distributor)},
                             {QStringLiteral("txtNomSejourInternet"), text(values.customerName)},
                             {QStringLiteral("memXMLSejourInternet"), text(values.xml)},
                             {QStringLiteral("dtDebutSejourInternet"), values.stayStart},
                             {QStringLiteral("dtFinSejourInternet"), values.stayEnd},
                             {QStringLiteral("dblPrixTTCSejourInternet"), values.totalAmount},
                             {QStringLiteral("dblPayeSejourInternet"), values.paidAmount},
                             {QStringLiteral("intTypeChambreSejourInternet"), values.roomType},
                         });
}

// Opens no transaction; the caller holds one. The deactivation runs before the insert, otherwise a
// new active "Create" row would be caught by its own update.
StoredBooking BookingStore::storeBookingAs(qint64 id, const BookingValues &values) {
    StoredBooking stored;
    stored.id = id;
    stored.reference = values.reference;
    stored.distributor = values.distributor;
    stored.xml = values.xml;
    stored.roomType = values.roomType;
    stored.superseded = DeactivateSejourInternet(values.reference, values.distributor);
    // A Cancel that superseded an active Create is stored inactive; with nothing to supersede it
    // stays active. A Modify that superseded is stored as "Create", so a later Modify or Cancel
    // can deactivate it in turn. Example: Create active, then Modify gives an active "Create" row,
    // then Cancel leaves both rows inactive.
    stored.active = !(values.action == CancelAction && stored.superseded);
    stored.action = values.action == ModifyAction && stored.superseded ? CreateAction : values.action;
    insertRow(stored.id, values, stored.action, stored.active);
    return stored;
}

// Inserts the version as received, inactive, touching no other row; superseded keeps its default.
StoredBooking BookingStore::storeInactiveAs(qint64 id, const BookingValues &values) {
    StoredBooking stored;
    stored.id = id;
    stored.action = values.action;
    stored.active = false;
    stored.reference = values.reference;
    stored.distributor = values.distributor;
    stored.xml = values.xml;
    stored.roomType = values.roomType;
    insertRow(stored.id, values, stored.action, stored.active);
    return stored;
}

// For callers that run storeBookingAs or storeInactiveAs under their own transaction.
void BookingStore::rollbackAfterFailure() {
    rollbackAfter(m_database);
}

// The id is taken before the transaction starts. Any failure while storing is rolled back and then
// rethrown unchanged.
StoredBooking BookingStore::storeBooking(const BookingValues &values) {
    const qint64 id = m_database.NewId();
    m_database.StartTransaction();
    StoredBooking stored;
    try {
        stored = storeBookingAs(id, values);
    } catch (...) {
        rollbackAfter(m_database);
        throw;
    }
    m_database.Commit();
    return stored;
}

} // namespace velmora
