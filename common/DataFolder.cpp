#include "common/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace velmora {

namespace {

// Decided at start-up on the engine thread, read later from other threads too.
std::mutex folderMutex;
QString decidedFolder;
QStringList testFolders;

QString withSlash(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString slashes(QString text) {
    return text.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString programFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (tools, early start-up).
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QStringList candidatesLocked() {
    if (!testFolders.isEmpty())
        return testFolders;
    QStringList folders{withSlash(programFolder()), QStringLiteral("/var/lib/velmora/")};
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        folders << withSlash(documents) + QStringLiteral("Velmora/");
    return folders;
}

} // namespace

QStringList dataFolderCandidates() {
    std::lock_guard lock(folderMutex);
    return candidatesLocked();
}

QString DataFolder() {
    std::lock_guard lock(folderMutex);
    return decidedFolder;
}

void resetDataFolderForTesting() {
    std::lock_guard lock(folderMutex);
    decidedFolder.clear();
}

void setSearchFoldersForTesting(const QStringList &folders) {
    std::lock_guard lock(folderMutex);
    testFolders.clear();
    for (const QString &folder : folders)
        testFolders << withSlash(slashes(folder));
}

QString GetDataFileName(const QString &fileName, bool canonical) {
    const QString name = slashes(fileName);
    QString folder;
    {
        std::lock_guard lock(folderMutex);
        if (decidedFolder.isEmpty()) {
            const QString fromEnvironment = qEnvironmentVariable("VELMORA_DATA_DIR");
            if (!fromEnvironment.isEmpty()) {
                decidedFolder = withSlash(slashes(fromEnvironment));
            } else {
                for (const QString &candidate : candidatesLocked()) {
                    if (QFileInfo(candidate + name).isFile()) {
                        decidedFolder = candidate;
                        break;
                    }
                }
            }
        }
        folder = decidedFolder;
    }
    // Not found anywhere: the bare name, resolved against the current folder by whoever opens it.
    if (folder.isEmpty())
        return name;
    return canonical ? CombinePath(folder, name) : folder + name;
}

QString CombinePath(const QString &folder, const QString &name) {
    const QString file = slashes(name);
    const QString joined =
        QDir::isAbsolutePath(file) || folder.isEmpty() ? file : withSlash(slashes(folder)) + file;
    if (joined.isEmpty())
        return joined;
    QString result = QDir::cleanPath(joined);
    if (joined.endsWith(QLatin1Char('/')))
        result = withSlash(result);
    return result;
}

QString settingPath(const QString &value) {
    return slashes(value);
}

} // namespace velmora
