#pragma once

#include "database/DatabaseSettings.h"
#include "database/IdGenerator.h"
#include "database/Metadata.h"
#include "database/SqlDialect.h"
#include "database/TdtmCustom.h"
#include "database/TraceLog.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QVariant>
#include <memory>

namespace velmora {

// The database module: Database.ini, the main connection and the identifier connection to the
// hotel database, statements, numbered transactions, the trace log, identifiers, the table
// catalogue and the start-up maintenance. One per process (dtmDatabase), living on the engine
// thread: Qt Sql connections serve only the thread that opened them.
class TdtmDatabase : public TdtmCustom {
public:
    explicit TdtmDatabase(const QString &configFile = velmora::DatabaseConfigFile());
    ~TdtmDatabase() override;
    TdtmDatabase(const TdtmDatabase &) = delete;
    TdtmDatabase &operator=(const TdtmDatabase &) = delete;

    // Settings
    DatabaseSettings &settings() { return m_settings; }
    const DatabaseSettings &settings() const { return m_settings; }
    QString DatabaseConfigFile() const { return m_configFile; }
    QString DatabaseFullName() const;
    int IdGenPacketSize() const { return m_settings.IdGenPacketSize; }
    void setIdGenPacketSize(int size) { m_settings.IdGenPacketSize = size; }

    // Connections
    void ApplySettings();
    void Connect(bool loadMetadata);
    void Disconnect();
    bool isConnected() const;
    QSqlDatabase GetConnection();                             // the main connection, opened when closed
    QSqlDatabase getIdConnection();                           // the identifier connection, opened when closed
    bool IsSQLServer() const { return m_dialect.isServer(); } // server mode, PostgreSQL included
    const SqlDialect &dialect() const { return m_dialect; }
    bool usesOdbc() const;
    // After an update run: closes both connections when the settings ask not to keep them.
    void releaseConnectionsIfNotKept();

    // Statements
    QVariant ExecuteSQL(const QString &sql, bool allowSeveralRows, bool allowUpdates = true);
    QSqlQuery runStatement(const QSqlDatabase &connection, const QString &sql,
                           const SqlParameters &parameters, bool traced);

    // Numbered transactions of the main connection
    void StartTransaction();
    void Commit();
    void Rollback();
    int TransactionLevel() const { return m_transactionLevel; }

    // Trace log
    void OpenTraceLog();
    void WriteTrace(const QString &text);
    void FlushTrace() { m_trace.flush(); }
    bool isTracing() const { return m_trace.isActive(); }
    QString TraceFileName() const { return m_trace.fileName(); }

    // Identifiers
    qint64 NewId() { return m_ids.NewId(); }
    IdGenerator &idGenerator() { return m_ids; }

    // Table catalogue
    void LoadMetadata() { m_metadata.load(*this); }
    void MarkPrimaryKey(const QString &table, const QString &column) {
        m_metadata.markPrimaryKey(table, column);
    }
    Metadata &metadata() { return m_metadata; }

    // Start-up maintenance
    static constexpr int ExpectedDatabaseVersion = 28;
    void CompactDatabase(QString &errorText);
    int CheckCalendar();
    int CheckDatabaseVersion(int &databaseVersion);
    // 0 in order, -3 repaired (restart needed), -2 failed (traced). Raises Error, naming the table,
    // when the largest identifier in use leaves a 32-bit key column no room for the next one: no
    // restart can repair that.
    int CheckSequence();
    // The largest identifier in use in the tables that take theirs from NewId.
    static QString resyncIdSql();
    int GetDatabaseVersion();
    void SetDatabaseVersion(int version);
    QDateTime GetNextCompactDate();
    void SetNextCompactDate(const QDateTime &date);

protected:
    TdtmDatabase &database() override { return *this; }

private:
    enum class DriverKind { SQLite, PostgreSQL, Odbc };

    void configureConnection(QSqlDatabase &connection) const;
    void requireRoomForIdentifiers(qint64 maximum);
    bool isThirtyTwoBitColumn(const QString &table, const QString &column);
    void openConnection(QSqlDatabase &connection);
    void detectOdbcDialect(QSqlDatabase &connection);
    QString openFailureSentence(const QString &driverText) const;
    void driverBegin(int level);
    void driverCommit(int level);
    void driverRollback(int level);

    QString m_configFile;
    DatabaseSettings m_settings;
    DriverKind m_driver = DriverKind::SQLite;
    SqlDialect m_dialect;
    bool m_dialectKnown = true;
    QString m_mainName;
    QString m_idName;
    bool m_applied = false;
    int m_transactionLevel = 1;
    TraceLog m_trace;
    IdGenerator m_ids;
    Metadata m_metadata;
};

// The process's database module, created on first use (on the calling thread: the engine's).
TdtmDatabase &dtmDatabase();
bool hasDtmDatabase();
// Installs a module as the shared one (start-up and tests); the previous one is destroyed.
void setDtmDatabase(std::unique_ptr<TdtmDatabase> database);
void destroyDtmDatabase();

} // namespace velmora
