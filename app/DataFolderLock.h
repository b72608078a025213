#pragma once

#include <QLockFile>
#include <QString>

namespace velmora {

// The lock that lets one update run at a time use a data folder: the tray window, a Headless
// service and a Run from cron may share one. A file "UpdateRun.lock" in the data folder, held
// for the life of the object once taken; a lock left by a process that died is taken over.
// Saving the settings file takes the same lock, so a save never meets another program's run.
class DataFolderLock {
public:
    DataFolderLock();
    explicit DataFolderLock(const QString &lockFilePath);
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    // Waits at most `timeoutMs` (0: not at all); true when taken.
    bool tryLock(int timeoutMs = 0);
    // After a failed tryLock: whether another program holds the lock, rather than the lock file
    // being impossible to create (a data folder this user cannot write).
    bool heldByAnother() const { return m_lock.error() == QLockFile::LockFailedError; }
    QString path() const { return m_path; }
    bool isLocked() const { return m_lock.isLocked(); }
    void unlock() { m_lock.unlock(); }

    static QString defaultPath(); // DataFolder() + "UpdateRun.lock"

private:
    QString m_path;
    QLockFile m_lock;
};

} // namespace velmora
