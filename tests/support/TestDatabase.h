#pragma once

#include "database/TdtmDatabase.h"

#include <QString>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmora::test {

// The engines every database behaviour test runs on. PostgreSQL through ODBC takes the code
// path that SQL Server takes (QODBC), against the test server through psqlODBC.
enum class Engine { SQLite, PostgreSQL, PostgreSQLOdbc };

std::string engineName(Engine engine);
std::string engineTestName(const ::testing::TestParamInfo<Engine> &info);
const std::vector<Engine> &allEngines();

// The test PostgreSQL server from VELMORA_TEST_PG ("host=... port=... user=..."); when the
// variable is unset, PostgreSQL tests skip; when set, an unreachable server fails them.
bool postgresConfigured();

// A fresh hotel database created from the engine's schema file, and a Database.ini naming it,
// in a folder of its own. The PostgreSQL database is dropped at destruction.
class TestDatabase {
public:
    explicit TestDatabase(Engine engine, const QString &extraIniLines = {});
    ~TestDatabase();

    Engine engine() const { return m_engine; }
    QString folder() const { return m_folder; }
    QString configFile() const { return m_folder + QStringLiteral("/Database.ini"); }
    QString databaseName() const { return m_databaseName; }

    // Rewrites Database.ini with the connection lines and the extra ones.
    void writeIni(const QString &extraIniLines = {});
    // A database module on this database, settings applied and connected.
    std::unique_ptr<TdtmDatabase> openModule();

    // Direct statements on an administration connection of the test (not through the module).
    void exec(const QString &sql);
    QVariant scalar(const QString &sql);
    void execScript(const QString &script);

    static QString schemaFile(Engine engine);

private:
    QString connectionName() const;

    Engine m_engine;
    QString m_folder;
    QString m_databaseName; // file path on SQLite, database name on PostgreSQL
};

// Base fixture for tests parameterised over the engines.
class EngineTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the module on the fresh database and installs it as the shared dtmDatabase.
    TdtmDatabase &module();

    std::unique_ptr<TestDatabase> db;
};

} // namespace velmora::test
