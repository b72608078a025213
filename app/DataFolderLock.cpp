#include "app/DataFolderLock.h"

#include "common/DataFolder.h"

namespace velmora {

DataFolderLock::DataFolderLock()
    : DataFolderLock(defaultPath()) {}

DataFolderLock::DataFolderLock(const QString &lockFilePath)
    : m_path(lockFilePath)
    , m_lock(lockFilePath) {
    // Held for a whole run, which may last long: only a holder that died leaves a stale lock,
    // and QLockFile recognises those by their process id.
    m_lock.setStaleLockTime(0);
}

bool DataFolderLock::tryLock(int timeoutMs) {
    return m_lock.tryLock(timeoutMs);
}

QString DataFolderLock::defaultPath() {
    return DataFolder() + QStringLiteral("UpdateRun.lock");
}

} // namespace velmora
