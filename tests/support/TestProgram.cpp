#include "support/TestProgram.h"

#include "support/TestApplication.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <stdexcept>

namespace velmora::test {

QString hotelDatabasePath(const QString &dataFolder) {
    return dataFolder + QStringLiteral("/Hotel.db");
}

QString createHotelDataFolder() {
    ensureApplication();
    const QString folder = makeTempFolder();
    QFile schema(QStringLiteral(VELMORA_SOURCE_DIR "/database/schema/sqlite.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error("schema file missing");
    QString script;
    for (const QString &line : QString::fromUtf8(schema.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QLatin1String("--")))
            script += line + QLatin1Char('\n');
    // The schema file carries the rows start-up needs (version, identifier sequence).
    const QString name = QStringLiteral("hotel-") + folder;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(hotelDatabasePath(folder));
        if (!db.open())
            throw std::runtime_error("cannot create the hotel database");
        QSqlQuery query(db);
        for (const QString &statement : script.split(QLatin1Char(';')))
            if (!statement.trimmed().isEmpty() && !query.exec(statement))
                throw std::runtime_error(("schema statement failed: " + statement).toStdString());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    QFile ini(folder + QStringLiteral("/Database.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write Database.ini");
    ini.write("[dtmDatabase: TcxPropertiesStoreComponent]\r\nDatabase=\".\\Hotel.db\"\r\n");
    return folder;
}

QString programPath() {
    return QStringLiteral(VELMORA_BINARY_DIR "/app/velmora-tarvix");
}

namespace {
QProcessEnvironment programEnvironment(const QString &dataFolder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_DATA_DIR"), dataFolder);
    // Instance locks and sockets per data folder, so that tests running side by side do not
    // take each other for a second start.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dataFolder);
    env.insert(QStringLiteral("TMPDIR"), dataFolder);
    return env;
}
} // namespace

void startProgram(QProcess &process, const QString &dataFolder, const QStringList &arguments) {
    process.setProcessEnvironment(programEnvironment(dataFolder));
    process.start(programPath(), arguments);
    if (!process.waitForStarted())
        throw std::runtime_error("cannot start the program");
}

ProgramResult runProgram(const QString &dataFolder, const QStringList &arguments, const QByteArray &input,
                         int timeoutMs) {
    QProcess process;
    startProgram(process, dataFolder, arguments);
    if (!input.isEmpty())
        process.write(input);
    process.waitForBytesWritten();
    process.closeWriteChannel();
    ProgramResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.standardError = QStringLiteral("timed out");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    return result;
}

ProgramResult runProgramAs(uid_t uid, gid_t gid, const QString &dataFolder, const QStringList &arguments) {
    QProcess process;
    process.setProcessEnvironment(programEnvironment(dataFolder));
    process.start(QStringLiteral("/usr/bin/setpriv"),
                  QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                              QStringLiteral("--clear-groups"), programPath()} +
                      arguments);
    ProgramResult result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.standardError = QStringLiteral("timed out");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace velmora::test
