#include "database/TdtmDatabase.h"

#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/FrontEnd.h"
#include "common/PasswordCipher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <exception>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr int SqliteBusyTimeoutMs = 30000;

QString sqlErrorText(const QSqlError &error) {
    QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Erreur inconnue de la base de données.") : text;
}

// ODBC connection-string values holding separators go between braces, "}" doubled.
QString odbcValue(const QString &value) {
    if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) ||
        value.contains(QLatin1Char('}')) || value.contains(QLatin1Char('=')) ||
        value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' '))) {
        QString escaped = value;
        escaped.replace(QLatin1String("}"), QLatin1String("}}"));
        return QLatin1Char('{') + escaped + QLatin1Char('}');
    }
    return value;
}

std::atomic<int> connectionCounter{0};
std::unique_ptr<TdtmDatabase> &sharedDatabase() {
    static std::unique_ptr<TdtmDatabase> instance;
    return instance;
}

} // namespace

TdtmDatabase::TdtmDatabase(const QString &configFile)
    : m_configFile(configFile)
    , m_ids(*this) {
    const int id = ++connectionCounter;
    m_mainName = QStringLiteral("velmora-main-%1").arg(id);
    m_idName = QStringLiteral("velmora-id-%1").arg(id);
    m_settings = DatabaseSettings::load(m_configFile);
}

TdtmDatabase::~TdtmDatabase() {
    for (const QString &name : {m_mainName, m_idName}) {
        if (QSqlDatabase::contains(name)) {
            {
                QSqlDatabase connection = QSqlDatabase::database(name, false);
                connection.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
    }
}

QString TdtmDatabase::DatabaseFullName() const {
    return m_settings.databaseFullName();
}

bool TdtmDatabase::usesOdbc() const {
    return m_driver == DriverKind::Odbc;
}

void TdtmDatabase::ApplySettings() {
    if (m_settings.LogActif == 1)
        OpenTraceLog();

    const QString driverName = m_settings.DriverName;
    if (m_settings.isSQLServerDriver()) {
        m_driver = DriverKind::Odbc;
        m_dialect = SqlDialect(SqlEngine::SQLServer);
        m_dialectKnown = true;
    } else if (driverName.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)) {
        m_driver = DriverKind::PostgreSQL;
        m_dialect = SqlDialect(SqlEngine::PostgreSQL);
        m_dialectKnown = true;
    } else if (driverName.contains(QLatin1String("ODBC"), Qt::CaseInsensitive)) {
        m_driver = DriverKind::Odbc;
        m_dialect = SqlDialect(SqlEngine::SQLServer);
        m_dialectKnown = false; // decided from what the server reports once connected
    } else {
        m_driver = DriverKind::SQLite;
        m_dialect = SqlDialect(SqlEngine::SQLite);
        m_dialectKnown = true;
    }

    for (const QString &name : {m_mainName, m_idName}) {
        if (QSqlDatabase::contains(name)) {
            {
                QSqlDatabase old = QSqlDatabase::database(name, false);
                old.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        const char *driver = m_driver == DriverKind::SQLite       ? "QSQLITE"
                             : m_driver == DriverKind::PostgreSQL ? "QPSQL"
                                                                  : "QODBC";
        QSqlDatabase connection = QSqlDatabase::addDatabase(QLatin1String(driver), name);
        if (!connection.isValid())
            throw Error(
                QStringLiteral("Pilote de base de données %1 non disponible.").arg(QLatin1String(driver)));
        configureConnection(connection);
    }
    m_applied = true;
}

void TdtmDatabase::configureConnection(QSqlDatabase &connection) const {
    const QString password = m_settings.PasswordEncrypted == 1
                                 ? DecipherPassword(m_settings.Password, DatabasePasswordKey)
                                 : m_settings.Password;
    QString serverDatabase = m_settings.SQLDatabase.isEmpty() ? m_settings.Database : m_settings.SQLDatabase;
    QString host;
    int port = -1;
    DatabaseSettings::splitHostName(m_settings.HostName, host, port);

    switch (m_driver) {
    case DriverKind::SQLite: {
        // An existing file only: a wrong path must fail, not create an empty database.
        const QString path = QFileInfo(DatabaseFullName()).absoluteFilePath();
        connection.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) +
                                   QStringLiteral("?mode=rw"));
        connection.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeoutMs));
        break;
    }
    case DriverKind::PostgreSQL:
        connection.setHostName(host);
        if (port > 0)
            connection.setPort(port);
        connection.setDatabaseName(serverDatabase);
        connection.setUserName(m_settings.UserName);
        connection.setPassword(password);
        connection.setConnectOptions(QStringLiteral("connect_timeout=15"));
        break;
    case DriverKind::Odbc: {
        QString odbcDriver = m_settings.LibraryName;
        if (odbcDriver.isEmpty() || odbcDriver.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
            odbcDriver = QStringLiteral("FreeTDS");
        QString text = QStringLiteral("DRIVER={%1};SERVER=%2;").arg(odbcDriver, odbcValue(host));
        if (port > 0)
            text += QStringLiteral("PORT=%1;").arg(port);
        text += QStringLiteral("DATABASE=%1;UID=%2;PWD=%3;")
                    .arg(odbcValue(serverDatabase), odbcValue(m_settings.UserName), odbcValue(password));
        connection.setDatabaseName(text);
        connection.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
        break;
    }
    }
}

namespace {

QString userNameOf(uid_t uid) {
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString groupNameOf(gid_t gid) {
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

// SQLite opens a file it may not write read-only, without a word, and the first write then fails
// with "attempt to write a readonly database": said here, before any write, with the file, its
// owner and mode, and what to change. The journal is written beside the file, so its folder must
// be writable too. access() answers for the program's own user, root included (an immutable file
// or a read-only mount refuses root as well).
QString sqliteWriteProblem(const QString &path, const QString &configFile) {
    const QFileInfo file(path);
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    const QString user = userNameOf(::geteuid());
    for (const bool isFolder : {false, true}) {
        const QString target = isFolder ? folder : QDir::toNativeSeparators(file.absoluteFilePath());
        const QByteArray native = QFile::encodeName(target);
        if (::access(native.constData(), W_OK) == 0)
            continue;
        if (errno == EROFS)
            return QStringLiteral(
                       "La base de données %1 est sur un système de fichiers en lecture seule pour ce "
                       "programme (un service confiné n'écrit que dans son dossier de données) : "
                       "placez-la dans le dossier de données, ou ouvrez l'écriture sur %2 au service "
                       "(sudo systemctl edit velmora-tarvix : ReadWritePaths=%2). Paramètre Database "
                       "de %3.")
                .arg(QDir::toNativeSeparators(file.absoluteFilePath()), folder, configFile);
        struct stat info {};
        if (::stat(native.constData(), &info) != 0)
            return {}; // the open's own message says it
        const QString owner = userNameOf(info.st_uid);
        const QString groupName = groupNameOf(info.st_gid);
        const QString mode = QStringLiteral("0%1").arg(info.st_mode & 07777, 3, 8, QLatin1Char('0'));
        // The service's account owns its database. A desktop user does not: the hotel application
        // shares the file, and giving it to one user would lock the others out, so the advice is
        // the file's group, never the user.
        const bool service = user == QLatin1String("velmora");
        if (!isFolder)
            return QStringLiteral(
                       "La base de données %1 est en lecture seule pour l'utilisateur %2, qui exécute "
                       "le programme : le fichier appartient à %3 (groupe %4), mode %5. %7 (paramètre "
                       "Database de %6).")
                .arg(target, user, owner, groupName, mode, configFile,
                     service
                         ? QStringLiteral("Donnez-le à ce compte avec le droit d'écriture, par exemple : "
                                          "sudo chown %1: %2 && sudo chmod 0600 %2")
                               .arg(user, target)
                         : QStringLiteral("Donnez le droit d'écriture au groupe %1 qui partage la base, et "
                                          "mettez dans ce groupe les comptes qui l'utilisent, par exemple : "
                                          "sudo chmod g+rw %2")
                               .arg(groupName, target));
        return QStringLiteral(
                   "Le dossier %1, qui contient la base de données %2, est en lecture seule pour "
                   "l'utilisateur %3, qui exécute le programme : il appartient à %4 (groupe %5), "
                   "mode %6. SQLite écrit son journal à côté de la base : %8 (paramètre Database de %7).")
            .arg(
                folder, QDir::toNativeSeparators(file.absoluteFilePath()), user, owner, groupName, mode,
                configFile,
                service
                    ? QStringLiteral("donnez à ce compte l'écriture sur ce dossier, par exemple : sudo chown "
                                     "%1: %2 && sudo chmod 0750 %2")
                          .arg(user, folder)
                    : QStringLiteral("donnez l'écriture sur ce dossier au groupe %1 qui partage la base, par "
                                     "exemple : sudo chmod g+rwx %2")
                          .arg(groupName, folder));
    }
    return {};
}

} // namespace

void TdtmDatabase::openConnection(QSqlDatabase &connection) {
    if (connection.isOpen())
        return;
    // An empty name would give SQLite a private temporary database instead of an error.
    if (m_driver == DriverKind::SQLite && settingPath(m_settings.Database).isEmpty())
        throw Error(FailureKind::Database,
                    QStringLiteral("Aucune base de données n'est définie (paramètre Database de <%1>).")
                        .arg(m_configFile));
    if (!connection.open())
        throw Error(FailureKind::Database, openFailureSentence(sqlErrorText(connection.lastError())) +
                                               QLatin1Char('\n') + sqlErrorText(connection.lastError()));
    if (m_driver == DriverKind::SQLite) {
        const QString problem = sqliteWriteProblem(DatabaseFullName(), m_configFile);
        if (!problem.isEmpty()) {
            connection.close();
            throw Error(FailureKind::Database, problem);
        }
    }
    if (m_driver == DriverKind::Odbc && !m_dialectKnown)
        detectOdbcDialect(connection);
}

// The driver's own message is English and, for a file, does not name it: the staff and their
// technician first read which database and what to check.
QString TdtmDatabase::openFailureSentence(const QString &driverText) const {
    if (m_driver == DriverKind::SQLite) {
        const QString file = QDir::toNativeSeparators(QFileInfo(DatabaseFullName()).absoluteFilePath());
        if (!QFileInfo::exists(DatabaseFullName()))
            return QStringLiteral(
                       "Impossible d'ouvrir la base de données %1 : ce fichier n'existe pas (paramètre "
                       "Database de %2).")
                .arg(file, m_configFile);
        return QStringLiteral(
                   "Impossible d'ouvrir la base de données %1 : vérifiez que ce fichier existe et que "
                   "le programme peut le lire et l'écrire (paramètre Database de %2).")
            .arg(file, m_configFile);
    }
    QString host;
    int port = -1;
    DatabaseSettings::splitHostName(m_settings.HostName, host, port);
    const QString database = m_settings.SQLDatabase.isEmpty() ? m_settings.Database : m_settings.SQLDatabase;
    const QString server = host.isEmpty() ? QStringLiteral("local") : host;
    // The server's refusal gives no code with a connection it refused: its own words tell a
    // wrong password and a missing database apart from a server that cannot be reached.
    if (driverText.contains(QLatin1String("password authentication failed")) ||
        driverText.contains(QLatin1String("no password supplied")))
        return QStringLiteral(
                   "Impossible de se connecter à la base de données %1 sur le serveur %2 : mot de passe "
                   "refusé pour l'utilisateur %3 (paramètres UserName et Password de %4).")
            .arg(database, server, m_settings.UserName, m_configFile);
    static const QRegularExpression missing(QStringLiteral("database \".*\" does not exist"));
    if (missing.match(driverText).hasMatch())
        return QStringLiteral(
                   "Impossible de se connecter à la base de données %1 sur le serveur %2 : cette base "
                   "de données n'existe pas sur le serveur (paramètre SQLDatabase de %3).")
            .arg(database, server, m_configFile);
    return QStringLiteral(
               "Impossible de se connecter à la base de données %1 sur le serveur %2 : vérifiez que "
               "le serveur est démarré et joignable, et les paramètres HostName, SQLDatabase, "
               "UserName et Password de %3.")
        .arg(database, server, m_configFile);
}

void TdtmDatabase::detectOdbcDialect(QSqlDatabase &connection) {
    QSqlQuery query(connection);
    if (query.exec(QStringLiteral("select version()")) && query.next() &&
        query.value(0).toString().contains(QLatin1String("PostgreSQL")))
        m_dialect = SqlDialect(SqlEngine::PostgreSQL);
    else
        m_dialect = SqlDialect(SqlEngine::SQLServer);
    query.finish();
    m_dialectKnown = true;
}

QSqlDatabase TdtmDatabase::GetConnection() {
    if (!m_applied)
        ApplySettings();
    QSqlDatabase connection = QSqlDatabase::database(m_mainName, false);
    openConnection(connection);
    return connection;
}

QSqlDatabase TdtmDatabase::getIdConnection() {
    if (!m_applied)
        ApplySettings();
    QSqlDatabase connection = QSqlDatabase::database(m_idName, false);
    openConnection(connection);
    return connection;
}

void TdtmDatabase::Connect(bool loadMetadata) {
    GetConnection();
    getIdConnection();
    if (loadMetadata)
        LoadMetadata();
}

void TdtmDatabase::Disconnect() {
    for (const QString &name : {m_mainName, m_idName}) {
        if (QSqlDatabase::contains(name)) {
            QSqlDatabase connection = QSqlDatabase::database(name, false);
            connection.close();
        }
    }
}

bool TdtmDatabase::isConnected() const {
    return QSqlDatabase::contains(m_mainName) && QSqlDatabase::database(m_mainName, false).isOpen();
}

void TdtmDatabase::releaseConnectionsIfNotKept() {
    if (m_settings.DoNotKeepConnection != 0 && m_transactionLevel == 1)
        Disconnect();
}

QSqlQuery TdtmDatabase::runStatement(const QSqlDatabase &connection, const QString &sql,
                                     const SqlParameters &parameters, bool traced) {
    WaitCursor cursor;
    if (traced)
        WriteTrace(sql);
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Error(FailureKind::Database, sqlErrorText(query.lastError()));
    for (const auto &[name, value] : parameters) {
        const bool isDate = value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate;
        query.bindValue(QLatin1Char(':') + name,
                        isDate ? m_dialect.dateTimeParameter(value, usesOdbc()) : value);
    }
    if (!query.exec())
        throw Error(FailureKind::Database, sqlErrorText(query.lastError()));
    return query;
}

QVariant TdtmDatabase::ExecuteSQL(const QString &sql, bool allowSeveralRows, bool allowUpdates) {
    if (sql.left(6).toLower() == QLatin1String("select")) {
        QSqlQuery query = OpenQuery(sql);
        QVariant result;
        if (query.next())
            result = query.value(0);
        query.finish();
        return result;
    }
    if (!allowUpdates)
        throw Error(QStringLiteral("Mise à jour via SQL non autorisée.\r\n") + sql);
    const int rows = ExecQuery(sql);
    if (!allowSeveralRows && rows > 1)
        throw Error(QStringLiteral("Mise à jour de plusieurs lignes à la fois non autorisée.\r\n") + sql);
    return rows;
}

void TdtmDatabase::driverBegin(int level) {
    QSqlDatabase connection = GetConnection();
    if (m_dialect.engine() == SqlEngine::SQLite) {
        // A deferred transaction that reads and then writes fails at once when another
        // connection writes; an immediate one waits for the lock.
        QSqlQuery query(connection);
        const QString sql = level == 1 ? QStringLiteral("BEGIN IMMEDIATE")
                                       : QStringLiteral("SAVEPOINT velmora_%1").arg(level);
        if (!query.exec(sql))
            throw Error(FailureKind::Database, sqlErrorText(query.lastError()));
        return;
    }
    if (!connection.transaction())
        throw Error(FailureKind::Database, sqlErrorText(connection.lastError()));
}

void TdtmDatabase::driverCommit(int level) {
    QSqlDatabase connection = GetConnection();
    if (m_dialect.engine() == SqlEngine::SQLite) {
        QSqlQuery query(connection);
        const QString sql =
            level == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE SAVEPOINT velmora_%1").arg(level);
        if (!query.exec(sql))
            throw Error(FailureKind::Database, sqlErrorText(query.lastError()));
        return;
    }
    if (!connection.commit())
        throw Error(FailureKind::Database, sqlErrorText(connection.lastError()));
}

void TdtmDatabase::driverRollback(int level) {
    QSqlDatabase connection = GetConnection();
    if (m_dialect.engine() == SqlEngine::SQLite) {
        QSqlQuery query(connection);
        if (level == 1) {
            if (!query.exec(QStringLiteral("ROLLBACK")))
                throw Error(FailureKind::Database, sqlErrorText(query.lastError()));
        } else if (!query.exec(QStringLiteral("ROLLBACK TO SAVEPOINT velmora_%1").arg(level)) ||
                   !query.exec(QStringLiteral("RELEASE SAVEPOINT velmora_%1").arg(level))) {
            throw Error(FailureKind::Database, sqlErrorText(query.lastError()));
        }
        return;
    }
    if (!connection.rollback())
        throw Error(FailureKind::Database, sqlErrorText(connection.lastError()));
}

void TdtmDatabase::StartTransaction() {
    const int level = m_transactionLevel;
    if (level == 1)
        ExecuteSQL(QStringLiteral("Select 1 from t_Sequence"), false, true);
    if (!IsSQLServer() || level == 1) {
        driverBegin(level);
        try {
            WriteTrace(QStringLiteral("Transaction starting with ID <%1>").arg(level));
        } catch (...) {
            // The caller sees a failed start and will not roll back: the transaction (and on
            // SQLite its write lock) must not outlive the error.
            try {
                driverRollback(level);
            } catch (...) {
            }
            throw;
        }
    }
    m_transactionLevel = level + 1;
}

void TdtmDatabase::Commit() {
    const int level = --m_transactionLevel;
    if (!IsSQLServer() || level == 1) {
        try {
            driverCommit(level);
        } catch (...) {
            // SQLite keeps a transaction whose COMMIT failed (a busy database) open: end it, so
            // that the database agrees with the counter that has already gone down.
            try {
                driverRollback(level);
            } catch (...) {
            }
            throw;
        }
        WriteTrace(QStringLiteral("Transaction commiting with ID <%1>").arg(level));
    }
}

void TdtmDatabase::Rollback() {
    // A rollback after a failed commit finds nothing open any more.
    if (m_transactionLevel <= 1)
        return;
    const int level = --m_transactionLevel;
    const QString line = QStringLiteral("Transaction rollbacking with ID <%1>").arg(level);
    // The rollback happens whatever the trace does (a removed trace folder): the trace error is
    // raised once the database is back in step with the counter.
    std::exception_ptr traceError;
    try {
        WriteTrace(line);
    } catch (...) {
        traceError = std::current_exception();
    }
    if (!IsSQLServer() || level == 1) {
        driverRollback(level);
        if (!traceError)
            WriteTrace(line);
    }
    if (traceError)
        std::rethrow_exception(traceError);
}

void TdtmDatabase::OpenTraceLog() {
    m_trace.open(m_settings.LogDir, m_settings.LogPurgeDelai);
}

void TdtmDatabase::WriteTrace(const QString &text) {
    m_trace.write(text);
}

TdtmDatabase &dtmDatabase() {
    auto &instance = sharedDatabase();
    if (!instance)
        instance = std::make_unique<TdtmDatabase>();
    return *instance;
}

bool hasDtmDatabase() {
    return sharedDatabase() != nullptr;
}

void setDtmDatabase(std::unique_ptr<TdtmDatabase> database) {
    sharedDatabase() = std::move(database);
}

void destroyDtmDatabase() {
    sharedDatabase().reset();
}

} // namespace velmora
