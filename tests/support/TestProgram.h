#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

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
// Starts it and returns at once (the caller stops it).
void startProgram(QProcess &process, const QString &dataFolder, const QStringList &arguments);

} // namespace velmora::test
