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

// The whole of `data`, through interruptions and short writes; false with errno set otherwise.
bool writeAll(int fd, const QByteArray &data) {
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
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
    const bool ok = writeAll(fd, answer) && ::fsync(fd) == 0;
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
    // The progress of an answer removed by a run that ended before it could remove the progress.
    for (const QString &name :
         folder.entryList({prefixOf(channel) + QStringLiteral("*.xml.progress")}, QDir::Files))
        if (!folder.exists(name.chopped(int(qstrlen(".progress")))))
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
    // The answer first: its progress alone means nothing, and waiting() clears it.
    for (const QString &path : {file, AnswerProgress::fileOf(file)})
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            throw Error(
                QStringLiteral("Impossible de supprimer le fichier %1 : %2").arg(path, systemError()));
    syncFolder(QFileInfo(file).absolutePath());
}

QString BookingInbox::setAside(const QString &file) {
    const QString aside = file + QStringLiteral(".illisible");
    return ::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) == 0 ? aside
                                                                                                    : file;
}

AnswerProgress::AnswerProgress(const QString &answerFile)
    : m_file(fileOf(answerFile)) {}

AnswerProgress::~AnswerProgress() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QString AnswerProgress::fileOf(const QString &answerFile) {
    return answerFile + QStringLiteral(".progress");
}

void AnswerProgress::record(const Step &step) {
    QByteArray line;
    if (m_fd < 0) {
        const QByteArray path = QFile::encodeName(m_file);
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw Error(QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(m_file, systemError()));
        const off_t size = ::lseek(m_fd, 0, SEEK_END);
        char lastChar = '\n';
        if (size > 0 && ::pread(m_fd, &lastChar, 1, size - 1) != 1)
            lastChar = 0;
        // A line that a crash cut stays a line of its own, never the start of the next one.
        if (lastChar != '\n')
            line = "\n";
        if (size == 0)
            syncFolder(QFileInfo(m_file).absolutePath());
    }
    line += QByteArray::number(step.from) + ' ' + QByteArray::number(step.to);
    for (const qint64 id : step.ids)
        line += ' ' + QByteArray::number(id);
    line += '\n';
    if (!writeAll(m_fd, line) || ::fdatasync(m_fd) != 0)
        throw Error(QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(m_file, systemError()));
}

std::optional<AnswerProgress::Step> AnswerProgress::last() const {
    QFile input(m_file);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = input.readAll();
    // A line cut by a crash has no end: the transaction it announced never started.
    const qsizetype end = text.lastIndexOf('\n');
    if (end < 0)
        return std::nullopt;
    const qsizetype start = text.lastIndexOf('\n', end - 1) + 1;
    const QList<QByteArray> fields = text.mid(start, end - start).split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    Step step;
    bool ok = true;
    step.from = fields.at(0).toLongLong(&ok);
    if (ok)
        step.to = fields.at(1).toLongLong(&ok);
    for (qsizetype i = 2; ok && i < fields.size(); ++i)
        step.ids << fields.at(i).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return step;
}

} // namespace velmora
