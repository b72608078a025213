#include "database/DatabaseSettings.h"

#include "common/CommandLine.h"
#include "common/DataFolder.h"
#include "common/DatabaseIni.h"

namespace velmora {

DatabaseSettings DatabaseSettings::load(const QString &configFile) {
    const DatabaseIni ini = DatabaseIni::read(configFile);
    DatabaseSettings s;
    s.Database = ini.text(QStringLiteral("Database"));
    s.SQLDatabase = ini.text(QStringLiteral("SQLDatabase"));
    s.LogDir = ini.text(QStringLiteral("LogDir"));
    s.LogActif = ini.integer(QStringLiteral("LogActif"), 0);
    s.DoNotKeepConnection = ini.integer(QStringLiteral("DoNotKeepConnection"), 0);
    s.LogPurgeDelai = ini.integer(QStringLiteral("LogPurgeDelai"), 0);
    s.DriverName = ini.text(QStringLiteral("DriverName"));
    s.GetDriverFunc = ini.text(QStringLiteral("GetDriverFunc"));
    s.LibraryName = ini.text(QStringLiteral("LibraryName"));
    s.VendorLib = ini.text(QStringLiteral("VendorLib"));
    s.HostName = ini.text(QStringLiteral("HostName"));
    s.UserName = ini.text(QStringLiteral("UserName"));
    s.Password = ini.text(QStringLiteral("Password"));
    s.PasswordEncrypted = ini.integer(QStringLiteral("PasswordEncrypted"), 0);
    s.IdGenPacketSize = ini.integer(QStringLiteral("IdGenPacketSize"), 10);

    if (s.isSQLServerDriver() && s.SQLDatabase.isEmpty())
        s.SQLDatabase = s.Database;
    if (s.IdGenPacketSize > MaxIdGenPacketSize)
        s.IdGenPacketSize = MaxIdGenPacketSize;
    return s;
}

void DatabaseSettings::splitHostName(const QString &hostName, QString &host, int &port) {
    host = hostName;
    port = -1;
    if (hostName.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostName.indexOf(QLatin1Char(']'));
        if (close < 0)
            return;
        host = hostName.mid(1, close - 1);
        const QString rest = hostName.mid(close + 1);
        bool ok = false;
        const int value = rest.mid(1).toInt(&ok);
        if (rest.startsWith(QLatin1Char(':')) && ok)
            port = value;
        return;
    }
    // Two colons or more: a bare IPv6 address, whose last group is no port.
    if (hostName.count(QLatin1Char(':')) != 1)
        return;
    const qsizetype colon = hostName.indexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const int value = hostName.mid(colon + 1).toInt(&ok);
        if (ok) {
            host = hostName.left(colon);
            port = value;
        }
    }
}

QString DatabaseSettings::databaseFullName() const {
    if (isServerMode())
        return HostName;
    const QString database = settingPath(Database);
    if (database.startsWith(QLatin1Char('.')))
        return GetDataFileName(database, true);
    return database;
}

QString DatabaseConfigFile() {
    QString value;
    if (FindCmdLineValue(QStringLiteral("db"), value) < 0)
        FindCmdLineValue(QStringLiteral("database"), value);
    if (value.isEmpty())
        return GetDataFileName(DatabaseSettingsFileName);
    value = settingPath(value);
    if (value.startsWith(QLatin1Char('.')))
        return GetDataFileName(value);
    return value;
}

} // namespace velmora
