#pragma once

#include <QString>
#include <QVariant>

namespace velmora {

enum class SqlEngine { SQLite, PostgreSQL, SQLServer };

// Every difference between the engines' SQL lives here, so that the statements elsewhere are
// written once. File mode is SQLite; server mode is PostgreSQL or SQL Server.
class SqlDialect {
public:
    explicit SqlDialect(SqlEngine engine = SqlEngine::SQLite)
        : m_engine(engine) {}

    SqlEngine engine() const { return m_engine; }
    QString name() const;
    bool isServer() const { return m_engine != SqlEngine::SQLite; }

    // Identifier reservation: an insert of `count` rows taken from t_Calendrier (count > 1) or of
    // one row (count <= 1). On server engines the statement returns the identifiers it really
    // received (RETURNING / OUTPUT INSERTED); on SQLite the reservation holds the write lock and
    // reads the maximum afterwards.
    QString reserveIdentifiersSql(int count) const;
    bool reservationReturnsIdentifiers() const { return isServer(); }

    // Makes the next identity value follow `maximum` (server engines).
    QString reseedSequenceSql(qint64 maximum) const;

    // A savepoint inside the open transaction: set, undone, forgotten. Empty where the engine
    // has nothing to run (SQL Server forgets its savepoints with the transaction).
    QString savepointSql(const QString &name) const;
    QString rollbackToSavepointSql(const QString &name) const;
    QString releaseSavepointSql(const QString &name) const;

    // "TOP n" on SQL Server, "LIMIT n" elsewhere, for a select of `columns` from `from`.
    QString selectFirstRowsSql(int count, const QString &columns, const QString &from) const;

    // The value bound for a date-time parameter: naive local text on SQLite and PostgreSQL
    // (QPSQL would send a QDateTime as a UTC instant), the native value through ODBC.
    QVariant dateTimeParameter(const QVariant &value, bool odbc) const;

private:
    SqlEngine m_engine;
};

} // namespace velmora
