#include "bookings/BookingInbox.h"

#include "common/Error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

void syncFolder(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw Error(QStringLiteral("Impossible d'ouvrir le dossier %1 : %2").arg(folder, systemError()));
    const int synced = ::fsync(fd);
    ::close(fd);
    if (synced != 0)
        throw Error(QStringLiteral("Impossible d'écrire le dossier %1 : %2").arg(folder, systemError()));
}

void makeFolder(const QString &folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Impossible de créer le dossier %1 : %2").arg(folder, systemError()));
    // A folder made earlier, or under a wider umask, is kept to its owner all the same.
    if (::chmod(path.constData(), 0700) != 0)
        throw Error(QStringLiteral("Impossible de protéger le dossier %1 : %2").arg(folder, systemError()));
}

QString prefixOf(const QString &channel) {
    return channel + QLatin1Char('-');
}

} // namespace

QString BookingInbox::put(const QString &channel, const QByteArray &answer) {
    makeFolder(m_folder);
    static std::atomic<int> sequence{0};
    // The name sorts in arrival order: the time to the millisecond, then a sequence number.
    const QString name =
        prefixOf(channel) + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")) +
        QStringLiteral("-%1-%2.xml").arg(::getpid()).arg(sequence++, 6, 10, QLatin1Char('0'));
    const QString file = m_folder + QLatin1Char('/') + name;
    const QString aside = file + QStringLiteral(".part");
    const QByteArray asidePath = QFile::encodeName(aside);
    const int fd = ::open(asidePath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(aside, systemError()));
    qsizetype written = 0;
    bool ok = true;
    while (ok && written < answer.size()) {
        const ssize_t n = ::write(fd, answer.constData() + written, size_t(answer.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += n;
    }
    ok = ok && ::fsync(fd) == 0;
    const QString problem = ok ? QString() : systemError();
    ::close(fd);
    if (!ok || ::rename(asidePath.constData(), QFile::encodeName(file).constData()) != 0) {
        const QString reason = ok ? systemError() : problem;
        ::unlink(asidePath.constData());
        throw Error(QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(file, reason));
    }
    syncFolder(m_folder);
    return file;
}

QStringList BookingInbox::waiting(const QString &channel) const {
    const QDir folder(m_folder);
    if (!folder.exists())
        return {};
    // A ".part" file is an answer whose writing did not end: none of it was stored, and it
    // cannot be read whole.
    for (const QString &name : folder.entryList({prefixOf(channel) + QStringLiteral("*.part")}, QDir::Files))
        QFile::remove(folder.filePath(name));
    QStringList files;
    for (const QString &name :
         folder.entryList({prefixOf(channel) + QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    return files;
}

QByteArray BookingInbox::read(const QString &file) {
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Impossible de lire le fichier %1 : %2").arg(file, input.errorString()));
    return input.readAll();
}

void BookingInbox::remove(const QString &file) {
    if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
        throw Error(QStringLiteral("Impossible de supprimer le fichier %1 : %2").arg(file, systemError()));
    syncFolder(QFileInfo(file).absolutePath());
}

QString BookingInbox::setAside(const QString &file) {
    const QString aside = file + QStringLiteral(".illisible");
    return ::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) == 0 ? aside
                                                                                                    : file;
}

} // namespace velmora
