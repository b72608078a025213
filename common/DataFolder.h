#pragma once

#include <QString>

namespace velmora {

// The data folder is decided once per process by the first lookup that finds its file:
// VELMORA_DATA_DIR when set (no lookup), else the program's folder, /var/lib/velmora/, then
// the user's documents folder + "/Velmora/". It always ends with "/".
QString GetDataFileName(const QString &fileName, bool canonical = false);
QString DataFolder();
void resetDataFolderForTesting();

// Joins and resolves "." and ".." segments ("\" read as "/").
QString CombinePath(const QString &folder, const QString &name);

// Values of settings that are paths come from Windows installations too: "\" is read as "/".
QString settingPath(const QString &value);

} // namespace velmora
