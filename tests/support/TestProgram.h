#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace velmora::test {

// A data folder holding a ready SQLite hotel database (schema, version 28, identifier sequence
// in order) and its Database.ini, as an installation would have it.
QString createHotelDataFolder();
QString hotelDatabasePath(const QString &dataFolder);

// The program under test, started with VELMORA_DATA_DIR set to the data folder.
QString programPath();
struct ProgramResult {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};
ProgramResult runProgram(const QString &dataFolder, const QStringList &arguments,
                         const QByteArray &input = {}, int timeoutMs = 60000);
// The same under another account (`uid`, group `gid`, no other group), through setpriv: root
// reads and writes anywhere, another account does not. The caller gives the account what it must
// reach.
ProgramResult runProgramAs(uid_t uid, gid_t gid, const QString &dataFolder, const QStringList &arguments);
// Starts it and returns at once (the caller stops it).
void startProgram(QProcess &process, const QString &dataFolder, const QStringList &arguments);

} // namespace velmora::test
