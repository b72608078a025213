#include "channels/AvailabilityComputation.h"

#include "channels/AvailabilitySweep.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "database/TdtmDatabase.h"

#include <QHash>
#include <QSqlQuery>

namespace velmora {

namespace {

SqlParameters windowParameters(const QDate &today, int dayCount) {
    return {{QStringLiteral("Debut"), today}, {QStringLiteral("Fin"), today.addDays(dayCount)}};
}

// Reads the date-times of one table. The same few hundred days come back on many rows: a text
// value is read once, since reading a date-time costs far more than the rest of a row. A value
// that does not read as a date-time is refused rather than counted wrongly.
class MomentReader {
public:
    explicit MomentReader(QString table)
        : m_table(std::move(table)) {}

    AvailabilitySweep::Moment moment(const QVariant &value) {
        if (value.typeId() == QMetaType::QDateTime) {
            // The driver's own value: its wall-clock reading is what the database compares.
            const QDateTime dateTime = value.toDateTime();
            if (dateTime.isValid())
                return AvailabilitySweep::moment(dateTime.date(), dateTime.time().msecsSinceStartOfDay());
        }
        if (value.typeId() != QMetaType::QString)
            return read(value).first;
        const QString text = value.toString();
        auto known = m_known.constFind(text);
        if (known == m_known.constEnd())
            known = m_known.insert(text, read(value));
        return known->first;
    }
    QDate date(const QVariant &value) {
        if (value.typeId() != QMetaType::QString)
            return read(value).second;
        const QString text = value.toString();
        auto known = m_known.constFind(text);
        if (known == m_known.constEnd())
            known = m_known.insert(text, read(value));
        return known->second;
    }

private:
    QPair<AvailabilitySweep::Moment, QDate> read(const QVariant &value) const {
        const QDateTime dateTime = fromDatabaseValue(value);
        if (!dateTime.isValid())
            throw ConversionError(
                QStringLiteral("'%1' n'est pas une date valide (%2).").arg(value.toString(), m_table));
        return {AvailabilitySweep::moment(dateTime.date(), dateTime.time().msecsSinceStartOfDay()),
                dateTime.date()};
    }

    QString m_table;
    QHash<QString, QPair<AvailabilitySweep::Moment, QDate>> m_known;
};

} // namespace

QString AvailabilityComputation::roomTypeColumn(int roomTypeIndex) {
    return QStringLiteral("txtType") + QString::number(roomTypeIndex) + QStringLiteral("Chambre");
}

QString AvailabilityComputation::availabilitySql(const QString &column) {
    return QStringLiteral("SELECT D.dtDate, C.") + column +
           QStringLiteral(",  (SELECT COUNT(*) FROM t_Chambre AS C2 WHERE C2.dtDebutValiditeChambre <= "
                          "D.dtDate AND C2.dtFinValiditeChambre > D.dtDate and C2.") +
           column + QStringLiteral("= C.") + column + QStringLiteral(" AND ") +
           QStringLiteral(
               "NOT EXISTS (SELECT 1 FROM t_Resa R, t_Sejour S, t_Partenaire P WHERE R.IdSejour = "
               "S.IdSejour AND S.IdPartenaire = P.IdPartenaire AND R.IdChambre = C2.IdChambre AND ") +
           QStringLiteral("R.dtDebutResa <= D.dtDate AND R.dtFinResa > D.dtDate AND S.txtStatutSejour <> 'A' "
                          ")) AS intDispo ") +
           QStringLiteral("FROM t_Calendrier D, (SELECT DISTINCT ") + column +
           QStringLiteral(
               " FROM t_Chambre WHERE dtFinValiditeChambre>=:Debut AND dtDebutValiditeChambre<:Fin) C ") +
           QStringLiteral("WHERE D.dtDate>=:Debut AND D.dtDate<:Fin AND C.") + column +
           QStringLiteral(" <> '' AND C.") + column + QStringLiteral(" <> '0' AND C.") + column +
           QStringLiteral(" IS NOT NULL ") + QStringLiteral("ORDER BY C.") + column +
           QStringLiteral(" ,D.dtDate");
}

QList<AvailabilityRow> AvailabilityComputation::compute(int roomTypeIndex, const QDate &today, int dayCount) {
    const QString column = roomTypeColumn(roomTypeIndex);
    const SqlParameters window = windowParameters(today, dayCount);
    AvailabilitySweep sweep;

    {
        MomentReader days(QStringLiteral("t_Calendrier"));
        QSqlQuery query =
            m_database.OpenQuery(QStringLiteral("SELECT dtDate FROM t_Calendrier WHERE dtDate>=:Debut AND "
                                                "dtDate<:Fin ORDER BY dtDate"),
                                 window);
        while (query.next()) {
            const QVariant value = query.value(0);
            sweep.addDay(days.moment(value), days.date(value));
        }
        // A select left open holds a read lock that would block the other connection's writes.
        query.finish();
    }

    {
        // The types are the statement's own: the distinct values of the rooms touching the window,
        // compared and ordered by the database, each with the rooms of that value that can be
        // valid on a day of the window (none: the type still has its rows, all 0).
        MomentReader validity(QStringLiteral("t_Chambre"));
        QSqlQuery query = m_database.OpenQuery(
            QStringLiteral("SELECT C.%1, C2.IdChambre, C2.dtDebutValiditeChambre, C2.dtFinValiditeChambre "
                           "FROM (SELECT DISTINCT %1 FROM t_Chambre WHERE dtFinValiditeChambre>=:Debut AND "
                           "dtDebutValiditeChambre<:Fin) C "
                           "LEFT JOIN t_Chambre C2 ON C2.%1 = C.%1 AND C2.dtDebutValiditeChambre<:Fin AND "
                           "C2.dtFinValiditeChambre>:Debut "
                           "WHERE C.%1 <> '' AND C.%1 <> '0' AND C.%1 IS NOT NULL ORDER BY C.%1")
                .arg(column),
            window);
        QString type;
        bool first = true;
        while (query.next()) {
            const QString value = query.value(0).toString();
            if (first || value != type) {
                sweep.addType(value);
                type = value;
                first = false;
            }
            if (!query.isNull(1))
                sweep.addRoom(query.value(1).toLongLong(), validity.moment(query.value(2)),
                              validity.moment(query.value(3)));
        }
        query.finish();
    }

    {
        MomentReader periods(QStringLiteral("t_Resa"));
        QSqlQuery query = m_database.OpenQuery(
            QStringLiteral("SELECT R.IdChambre, R.dtDebutResa, R.dtFinResa FROM t_Resa R, t_Sejour S, "
                           "t_Partenaire P WHERE R.IdSejour = S.IdSejour AND S.IdPartenaire = P.IdPartenaire "
                           "AND S.txtStatutSejour <> 'A' AND R.dtDebutResa<:Fin AND R.dtFinResa>:Debut"),
            window);
        while (query.next())
            if (!query.isNull(0))
                sweep.addReservation(query.value(0).toLongLong(), periods.moment(query.value(1)),
                                     periods.moment(query.value(2)));
        query.finish();
    }

    return sweep.rows();
}

QList<AvailabilityRow> AvailabilityComputation::computeByStatement(int roomTypeIndex, const QDate &today,
                                                                   int dayCount) {
    QSqlQuery query = m_database.OpenQuery(availabilitySql(roomTypeColumn(roomTypeIndex)),
                                           windowParameters(today, dayCount));
    MomentReader days(QStringLiteral("t_Calendrier"));
    QList<AvailabilityRow> rows;
    while (query.next())
        rows.append({days.date(query.value(0)), query.value(1).toString(), query.value(2).toInt()});
    query.finish();
    return rows;
}

} // namespace velmora
