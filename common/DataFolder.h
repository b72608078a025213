#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The files of the data folder that the program reads by name.
inline const QString SettingsFileName = QStringLiteral("VelmoraTarvix.ini");
inline const QString DatabaseSettingsFileName = QStringLiteral("Database.ini");

// The data folder is decided once per process by the first lookup that finds its file:
// VELMORA_DATA_DIR when set (no lookup), else the program's folder, /var/lib/velmora/, then
// the user's documents folder + "/Velmora/". It always ends with "/".
QString GetDataFileName(const QString &fileName, bool canonical = false);
QString DataFolder();
void resetDataFolderForTesting();
// Replaces the folders searched in order (program folder, shared folder, documents folder);
// an empty list restores them.
void setSearchFoldersForTesting(const QStringList &folders);
// The folders searched in order, each ending with "/".
QStringList dataFolderCandidates();

// Joins and resolves "." and ".." segments ("\" read as "/").
QString CombinePath(const QString &folder, const QString &name);

// Values of settings that are paths come from Windows installations too: "\" is read as "/".
QString settingPath(const QString &value);

} // namespace velmora
