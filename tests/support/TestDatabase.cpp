#include "support/TestDatabase.h"

#include "common/CommandLine.h"
#include "common/DataFolder.h"
#include "support/TestApplication.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <unistd.h>

namespace velmora::test {

namespace {

struct PgInfo {
    QString host;
    int port = 5432;
    QString user = QStringLiteral("postgres");
};

PgInfo pgInfo() {
    PgInfo info;
    const QString text = qEnvironmentVariable("VELMORA_TEST_PG");
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0);
        const QString value = part.section(QLatin1Char('='), 1);
        if (key == QLatin1String("host"))
            info.host = value;
        else if (key == QLatin1String("port"))
            info.port = value.toInt();
        else if (key == QLatin1String("user"))
            info.user = value;
    }
    return info;
}

std::atomic<int> counter{0};

QSqlDatabase adminConnection(const QString &name, const QString &database) {
    const PgInfo info = pgInfo();
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(info.host);
    db.setPort(info.port);
    db.setUserName(info.user);
    db.setDatabaseName(database);
    if (!db.isOpen() && !db.open())
        throw std::runtime_error("cannot reach the test PostgreSQL server: " +
                                 db.lastError().text().toStdString());
    return db;
}

void run(const QSqlDatabase &db, const QString &sql) {
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw std::runtime_error(
            ("statement failed: " + sql + " : " + query.lastError().text()).toStdString());
}

} // namespace

std::string engineName(Engine engine) {
    switch (engine) {
    case Engine::SQLite:
        return "SQLite";
    case Engine::PostgreSQL:
        return "PostgreSQL";
    case Engine::PostgreSQLOdbc:
        return "PostgreSQLOdbc";
    }
    return {};
}

std::string engineTestName(const ::testing::TestParamInfo<Engine> &info) {
    return engineName(info.param);
}

const std::vector<Engine> &allEngines() {
    static const std::vector<Engine> engines{Engine::SQLite, Engine::PostgreSQL, Engine::PostgreSQLOdbc};
    return engines;
}

bool postgresConfigured() {
    return !qEnvironmentVariableIsEmpty("VELMORA_TEST_PG");
}

QString TestDatabase::schemaFile(Engine engine) {
    const QString name =
        engine == Engine::SQLite ? QStringLiteral("sqlite.sql") : QStringLiteral("postgresql.sql");
    return QStringLiteral(VELMORA_SOURCE_DIR "/database/schema/") + name;
}

TestDatabase::TestDatabase(Engine engine, const QString &extraIniLines)
    : m_engine(engine) {
    ensureApplication();
    m_folder = makeTempFolder();
    QFile schema(schemaFile(engine));
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error("schema file missing");
    const QString script = QString::fromUtf8(schema.readAll());

    if (engine == Engine::SQLite) {
        m_databaseName = m_folder + QStringLiteral("/Hotel.db");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
            db.setDatabaseName(m_databaseName);
            db.open();
        }
        execScript(script);
    } else {
        m_databaseName = QStringLiteral("velmora_t_%1_%2").arg(::getpid()).arg(++counter);
        {
            QSqlDatabase admin =
                adminConnection(QStringLiteral("velmora-test-admin"), QStringLiteral("postgres"));
            run(admin, QStringLiteral("CREATE DATABASE %1").arg(m_databaseName));
        }
        adminConnection(connectionName(), m_databaseName);
        execScript(script);
    }
    writeIni(extraIniLines);
}

TestDatabase::~TestDatabase() {
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName());
    if (m_engine != Engine::SQLite) {
        try {
            QSqlDatabase admin =
                adminConnection(QStringLiteral("velmora-test-admin"), QStringLiteral("postgres"));
            QSqlQuery query(admin);
            query.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_databaseName));
        } catch (const std::exception &) {
        }
    }
}

QString TestDatabase::connectionName() const {
    return QStringLiteral("velmora-test-") + m_databaseName;
}

void TestDatabase::writeIni(const QString &extraIniLines) {
    QString text = QStringLiteral("[dtmDatabase: TcxPropertiesStoreComponent]\n");
    const PgInfo info = pgInfo();
    switch (m_engine) {
    case Engine::SQLite:
        text += QStringLiteral("Database=\"%1\"\n").arg(m_databaseName);
        break;
    case Engine::PostgreSQL:
        text += QStringLiteral("DriverName=PostgreSQL\nHostName=\"%1:%2\"\nSQLDatabase=\"%3\"\nUserName=%4\n")
                    .arg(info.host)
                    .arg(info.port)
                    .arg(m_databaseName, info.user);
        break;
    case Engine::PostgreSQLOdbc:
        text += QStringLiteral("DriverName=ODBC\nLibraryName=\"PostgreSQL Unicode\"\nHostName=\"%1:%2\"\n"
                               "SQLDatabase=\"%3\"\nUserName=%4\n")
                    .arg(info.host)
                    .arg(info.port)
                    .arg(m_databaseName, info.user);
        break;
    }
    text += extraIniLines;
    QFile file(configFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write Database.ini");
    file.write(text.toUtf8());
}

std::unique_ptr<TdtmDatabase> TestDatabase::openModule() {
    auto module = std::make_unique<TdtmDatabase>(configFile());
    module->ApplySettings();
    module->Connect(false);
    return module;
}

void TestDatabase::exec(const QString &sql) {
    run(QSqlDatabase::database(connectionName()), sql);
}

QVariant TestDatabase::scalar(const QString &sql) {
    QSqlQuery query(QSqlDatabase::database(connectionName()));
    if (!query.exec(sql))
        throw std::runtime_error(
            ("statement failed: " + sql + " : " + query.lastError().text()).toStdString());
    return query.next() ? query.value(0) : QVariant();
}

void TestDatabase::execScript(const QString &script) {
    QString withoutComments;
    for (const QString &line : script.split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QLatin1String("--")))
            withoutComments += line + QLatin1Char('\n');
    for (const QString &statement : withoutComments.split(QLatin1Char(';'))) {
        if (!statement.trimmed().isEmpty())
            exec(statement.trimmed());
    }
}

void EngineTest::SetUp() {
    if (GetParam() != Engine::SQLite && !postgresConfigured())
        GTEST_SKIP() << "VELMORA_TEST_PG is not set";
    db = std::make_unique<TestDatabase>(GetParam());
}

void EngineTest::TearDown() {
    destroyDtmDatabase();
    db.reset();
}

TdtmDatabase &EngineTest::module() {
    if (!hasDtmDatabase())
        setDtmDatabase(db->openModule());
    return dtmDatabase();
}

} // namespace velmora::test
