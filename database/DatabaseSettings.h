#pragma once

#include <QString>

namespace velmora {

// The fifteen settings of Database.ini, with their defaults.
struct DatabaseSettings {
    QString Database;
    QString SQLDatabase;
    QString LogDir;
    int LogActif = 0;
    int DoNotKeepConnection = 0;
    int LogPurgeDelai = 0;
    QString DriverName;
    QString GetDriverFunc;
    QString LibraryName;
    QString VendorLib;
    QString HostName;
    QString UserName;
    QString Password;
    int PasswordEncrypted = 0;
    int IdGenPacketSize = 10;

    static constexpr int MaxIdGenPacketSize = 100;

    // Reads the file (normalising its "Version"), copies Database into SQLDatabase in SQL Server
    // mode when the latter is empty, and caps IdGenPacketSize. A missing file leaves the defaults.
    static DatabaseSettings load(const QString &configFile);

    // The server and port that HostName names: "host", "host:port", an IPv6 address in brackets
    // with or without ":port" ("[::1]:5432"), or a bare IPv6 address, which has no port (its
    // colons are its own). `port` is -1 when none is given; a text after the last colon that is
    // no number is part of the host, as before.
    static void splitHostName(const QString &hostName, QString &host, int &port);

    // File mode: the SQLite file that Database names (a name starting with "." is in the data
    // folder). Server mode: the host.
    QString databaseFullName() const;

    // A driver name containing "SQLServer" (case-sensitive) selects SQL Server mode.
    bool isSQLServerDriver() const { return DriverName.contains(QLatin1String("SQLServer")); }
    // Server mode: SQL Server, PostgreSQL, or any ODBC driver; file mode (SQLite) otherwise.
    bool isServerMode() const {
        return isSQLServerDriver() || DriverName.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) ||
               DriverName.contains(QLatin1String("ODBC"), Qt::CaseInsensitive);
    }
};

// The settings file: the value of the argument "db", else "database"; a value starting with "."
// is appended to the data folder; no argument (or "db:" empty) gives the data folder's Database.ini.
QString DatabaseConfigFile();

} // namespace velmora
