#include "database/SqlDialect.h"

#include "common/DateTime.h"

namespace velmora {

QString SqlDialect::name() const {
    switch (m_engine) {
    case SqlEngine::SQLite:
        return QStringLiteral("SQLite");
    case SqlEngine::PostgreSQL:
        return QStringLiteral("PostgreSQL");
    case SqlEngine::SQLServer:
        return QStringLiteral("SQL Server");
    }
    return {};
}

QString SqlDialect::reserveIdentifiersSql(int count) const {
    if (count <= 1) {
        switch (m_engine) {
        case SqlEngine::SQLite:
            return QStringLiteral("Insert Into t_Sequence (txtSequence) Values ('X')");
        case SqlEngine::PostgreSQL:
            return QStringLiteral("Insert Into t_Sequence (txtSequence) Values ('X') RETURNING IdSequence");
        case SqlEngine::SQLServer:
            return QStringLiteral(
                "Insert Into t_Sequence (txtSequence) OUTPUT INSERTED.IdSequence Values ('X')");
        }
    }
    const QString n = QString::number(count);
    switch (m_engine) {
    case SqlEngine::SQLite:
        return QStringLiteral("Insert Into t_Sequence (txtSequence) select 'X' from t_Calendrier LIMIT %1")
            .arg(n);
    case SqlEngine::PostgreSQL:
        return QStringLiteral("Insert Into t_Sequence (txtSequence) select 'X' from t_Calendrier LIMIT %1 "
                              "RETURNING IdSequence")
            .arg(n);
    case SqlEngine::SQLServer:
        return QStringLiteral("Insert Into t_Sequence (txtSequence) OUTPUT INSERTED.IdSequence "
                              "select top %1 'X' from t_Calendrier")
            .arg(n);
    }
    return {};
}

QString SqlDialect::reseedSequenceSql(qint64 maximum) const {
    switch (m_engine) {
    case SqlEngine::PostgreSQL:
        return QStringLiteral("select setval(pg_get_serial_sequence('t_sequence', 'idsequence'), %1)")
            .arg(maximum);
    case SqlEngine::SQLServer:
        return QStringLiteral("DBCC CHECKIDENT('t_Sequence', RESEED, %1)").arg(maximum);
    case SqlEngine::SQLite:
        break;
    }
    return {};
}

QString SqlDialect::savepointSql(const QString &name) const {
    if (m_engine == SqlEngine::SQLServer)
        return QStringLiteral("SAVE TRANSACTION ") + name;
    return QStringLiteral("SAVEPOINT ") + name;
}

QString SqlDialect::rollbackToSavepointSql(const QString &name) const {
    if (m_engine == SqlEngine::SQLServer)
        return QStringLiteral("ROLLBACK TRANSACTION ") + name;
    return QStringLiteral("ROLLBACK TO SAVEPOINT ") + name;
}

QString SqlDialect::releaseSavepointSql(const QString &name) const {
    if (m_engine == SqlEngine::SQLServer)
        return {};
    return QStringLiteral("RELEASE SAVEPOINT ") + name;
}

QString SqlDialect::selectFirstRowsSql(int count, const QString &columns, const QString &from) const {
    if (m_engine == SqlEngine::SQLServer)
        return QStringLiteral("select top %1 %2 from %3").arg(count).arg(columns, from);
    return QStringLiteral("select %2 from %3 LIMIT %1").arg(count).arg(columns, from);
}

QVariant SqlDialect::dateTimeParameter(const QVariant &value, bool odbc) const {
    if (value.isNull())
        return QVariant(QMetaType(QMetaType::QString));
    // The ODBC driver binds the date and time fields as they stand. They travel in UTC, which has
    // no daylight-saving gap: a local midnight the clocks skip stays midnight, and a day stays
    // the whole day.
    if (value.typeId() == QMetaType::QDate) {
        if (odbc)
            return QDateTime(value.toDate(), QTime(0, 0), Qt::UTC);
        return toDatabaseText(value.toDate());
    }
    const QDateTime dateTime = value.toDateTime();
    if (odbc)
        return QDateTime(dateTime.date(), dateTime.time(), Qt::UTC);
    return toDatabaseText(dateTime);
}

} // namespace velmora
