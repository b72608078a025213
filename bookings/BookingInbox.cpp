#include "bookings/BookingInbox.h"

#include "common/Error.h"
#include "common/HttpClient.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmora {

namespace {

QString systemError(int error = errno) {
    switch (error) {
    case ELOOP:
        return QStringLiteral("lien symbolique refusé");
    case ENOTDIR:
        return QStringLiteral("ce n'est pas un dossier");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// A file descriptor, closed with the object.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

QByteArray nameOf(const QString &file) {
    return QFile::encodeName(QFileInfo(file).fileName());
}

QString folderOf(const QString &file) {
    return QFileInfo(file).absolutePath();
}

// The folder itself, never a link to one; raises Error.
int openFolder(const QString &folder) {
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        // A link to a folder fails as no folder: it is told as the link it is.
        if (struct stat info{};
            error == ENOTDIR && ::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            error = ELOOP;
        throw Error(QStringLiteral("Impossible d'ouvrir le dossier %1 : %2").arg(folder, systemError(error)));
    }
    return fd;
}

void syncFolder(int folderFd, const QString &folder) {
    if (::fsync(folderFd) != 0)
        throw Error(QStringLiteral("Impossible d'écrire le dossier %1 : %2").arg(folder, systemError()));
}

// The folder, made when missing and kept to its owner (on its descriptor: a link is refused by
// the opening, never followed by a chmod).
int makeFolder(const QString &folder) {
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Impossible de créer le dossier %1 : %2").arg(folder, systemError()));
    Descriptor fd(openFolder(folder));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0))
        throw Error(QStringLiteral("Impossible de protéger le dossier %1 : %2").arg(folder, systemError()));
    return fd.release();
}

// The whole of `data`, through interruptions and short writes; false with errno set otherwise.
bool writeAll(InboxWrite write, int fd, const QByteArray &data) {
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n =
            (write ? write : ::write)(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        written += n;
    }
    return true;
}

// A regular file of the folder, opened at `folderFd` without following a link and without
// blocking; raises Error (in French) when it is anything else.
const char *const OpenFailure = "Impossible d'ouvrir le fichier %1 : %2";
const char *const WriteFailure = "Impossible d'écrire le fichier %1 : %2";

int openRegular(int folderFd, const QString &file, int flags, mode_t mode = 0,
                const char *failure = OpenFailure) {
    const int fd =
        ::openat(folderFd, nameOf(file).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        throw Error(QString::fromUtf8(failure).arg(file, systemError()));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const QString reason =
            S_ISREG(info.st_mode) ? systemError() : QStringLiteral("ce n'est pas un fichier ordinaire");
        ::close(fd);
        throw Error(QString::fromUtf8(failure).arg(file, reason));
    }
    return fd;
}

// At most the network's cap: a file past it raises.
QByteArray readCapped(int fd, const QString &file) {
    constexpr qint64 Cap = HttpClient::MaximumResponseSize;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw Error(QStringLiteral("Impossible de lire le fichier %1 : %2").arg(file, systemError()));
    const auto tooLarge = [&file] {
        return Error(QStringLiteral("Impossible de lire le fichier %1 : plus de 32 Mio").arg(file));
    };
    if (info.st_size > Cap)
        throw tooLarge();
    QByteArray data;
    data.resize(qsizetype(info.st_size) + 1);
    qsizetype size = 0;
    for (;;) {
        if (size == data.size()) {
            // The file grew since its size was read.
            if (size > Cap)
                throw tooLarge();
            data.resize(std::min<qsizetype>(data.size() * 2, Cap + 1));
        }
        const ssize_t n = ::read(fd, data.data() + size, size_t(data.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(QStringLiteral("Impossible de lire le fichier %1 : %2").arg(file, systemError()));
        if (n == 0)
            break;
        size += n;
    }
    if (size > Cap)
        throw tooLarge();
    data.resize(size);
    return data;
}

// A line that a crash cut (the file's end, after its last line end) is dropped: ended and kept,
// it would read as a step. False with errno set when the file cannot be read or cut.
bool dropCutLine(int fd, off_t size) {
    // A line holds two positions and at most a group's identifiers: a few kilobytes.
    const off_t tail = std::min<off_t>(size, 1 << 20);
    QByteArray bytes(qsizetype(tail), '\0');
    if (::pread(fd, bytes.data(), size_t(tail), size - tail) != tail)
        return false;
    if (bytes.endsWith('\n'))
        return true;
    const qsizetype lastEnd = bytes.lastIndexOf('\n');
    // No line end within the tail of a longer file: no line of it is a step; the replay says so.
    if (lastEnd < 0 && tail < size)
        return writeAll(nullptr, fd, "\n");
    return ::ftruncate(fd, size - tail + lastEnd + 1) == 0;
}

QString prefixOf(const QString &channel) {
    return channel + QLatin1Char('-');
}

// Writes `data` durably as `name` in the folder (aside, synced, renamed, the folder synced).
void writeDurably(InboxWrite write, int folderFd, const QString &folder, const QString &name,
                  const QByteArray &data) {
    const QString file = folder + QLatin1Char('/') + name;
    const QString aside = file + QStringLiteral(".part");
    const QByteArray asideName = nameOf(aside);
    const int fd =
        ::openat(folderFd, asideName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(aside, systemError()));
    const bool ok = writeAll(write, fd, data) && ::fsync(fd) == 0;
    const int problem = ok ? 0 : errno;
    ::close(fd);
    if (!ok || ::renameat(folderFd, asideName.constData(), folderFd, nameOf(file).constData()) != 0) {
        const QString reason = systemError(ok ? errno : problem);
        ::unlinkat(folderFd, asideName.constData(), 0);
        throw Error(QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(file, reason));
    }
    syncFolder(folderFd, folder);
}

} // namespace

QString BookingInbox::put(const QString &channel, const QByteArray &answer) {
    const Descriptor folder(makeFolder(m_folder));
    static std::atomic<int> sequence{0};
    // The name sorts in arrival order: the time to the millisecond, then a sequence number.
    const QString name =
        prefixOf(channel) + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")) +
        QStringLiteral("-%1-%2.xml").arg(::getpid()).arg(sequence++, 6, 10, QLatin1Char('0'));
    writeDurably(m_write, folder.get(), m_folder, name, answer);
    return m_folder + QLatin1Char('/') + name;
}

void BookingInbox::probe() {
    const Descriptor folder(makeFolder(m_folder));
    // Named as no channel's answer: waiting() never lists it, and a ".part" left by a crash here
    // is removed by the next probe's write of the same name.
    const QString name = QStringLiteral("essai-%1").arg(::getpid());
    ::unlinkat(folder.get(), QFile::encodeName(name + QStringLiteral(".part")).constData(), 0);
    writeDurably(m_write, folder.get(), m_folder, name, QByteArray(512, 'x'));
    ::unlinkat(folder.get(), QFile::encodeName(name).constData(), 0);
}

QStringList BookingInbox::waiting(const QString &channel) const {
    const int fd =
        ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    const Descriptor folder(fd);
    const int listed = ::dup(fd);
    DIR *const entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return {};
    }
    const QString prefix = prefixOf(channel);
    QStringList answers, parts, progresses;
    while (const dirent *entry = ::readdir(entries)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
            continue;
        if (name.endsWith(QLatin1String(".xml")))
            answers << name;
        else if (name.endsWith(QLatin1String(".part")))
            parts << name;
        else if (name.endsWith(QLatin1String(".xml.progress")))
            progresses << name;
    }
    ::closedir(entries);
    // A ".part" file is an answer whose writing did not end: none of it was stored, and it
    // cannot be read whole.
    for (const QString &name : parts)
        ::unlinkat(fd, QFile::encodeName(name).constData(), 0);
    // The progress of an answer removed by a run that ended before it could remove the progress.
    for (const QString &name : progresses)
        if (!answers.contains(name.chopped(int(qstrlen(".progress")))))
            ::unlinkat(fd, QFile::encodeName(name).constData(), 0);
    std::sort(answers.begin(), answers.end());
    QStringList files;
    for (const QString &name : answers)
        files << m_folder + QLatin1Char('/') + name;
    return files;
}

QByteArray BookingInbox::read(const QString &file) {
    const Descriptor folder(openFolder(folderOf(file)));
    const Descriptor input(openRegular(folder.get(), file, O_RDONLY));
    return readCapped(input.get(), file);
}

void BookingInbox::remove(const QString &file) {
    const QString folderPath = folderOf(file);
    const Descriptor folder(openFolder(folderPath));
    // The answer first: its progress alone means nothing, and waiting() clears it.
    for (const QString &path : {file, AnswerProgress::fileOf(file)})
        if (::unlinkat(folder.get(), nameOf(path).constData(), 0) != 0 && errno != ENOENT)
            throw Error(
                QStringLiteral("Impossible de supprimer le fichier %1 : %2").arg(path, systemError()));
    syncFolder(folder.get(), folderPath);
}

QString BookingInbox::setAside(const QString &file) {
    const QString aside = file + QStringLiteral(".illisible");
    const int folder = ::open(QFile::encodeName(folderOf(file)).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return file;
    const Descriptor held(folder);
    return ::renameat(folder, nameOf(file).constData(), folder, nameOf(aside).constData()) == 0 ? aside
                                                                                                : file;
}

AnswerProgress::AnswerProgress(const QString &answerFile, InboxWrite write)
    : m_file(fileOf(answerFile))
    , m_write(write) {}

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
        const Descriptor folder(openFolder(folderOf(m_file)));
        m_fd = openRegular(folder.get(), m_file, O_RDWR | O_CREAT | O_APPEND, 0600, WriteFailure);
        const off_t size = ::lseek(m_fd, 0, SEEK_END);
        if (size == 0)
            syncFolder(folder.get(), folderOf(m_file));
        else if (!dropCutLine(m_fd, size))
            throw Error(QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(m_file, systemError()));
    }
    line += QByteArray::number(step.from) + ' ' + QByteArray::number(step.to);
    for (const qint64 id : step.ids)
        line += ' ' + QByteArray::number(id);
    line += '\n';
    if (!writeAll(m_write, m_fd, line) || ::fdatasync(m_fd) != 0)
        throw Error(QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(m_file, systemError()));
}

AnswerProgress::Reading AnswerProgress::read(qsizetype bookingCount) const {
    QByteArray text;
    try {
        const Descriptor folder(openFolder(folderOf(m_file)));
        const int fd = ::openat(folder.get(), nameOf(m_file).constData(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            return {};
        const Descriptor input(fd >= 0 ? fd : openRegular(folder.get(), m_file, O_RDONLY));
        struct stat info {};
        if (::fstat(input.get(), &info) != 0 || !S_ISREG(info.st_mode))
            return {std::nullopt, QStringLiteral("ce n'est pas un fichier ordinaire")};
        text = readCapped(input.get(), m_file);
    } catch (const Error &e) {
        return {std::nullopt, e.message()};
    }
    return parse(text, bookingCount);
}

void AnswerProgress::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    const Descriptor folder(openFolder(folderOf(m_file)));
    if (::unlinkat(folder.get(), nameOf(m_file).constData(), 0) != 0 && errno != ENOENT)
        throw Error(QStringLiteral("Impossible de supprimer le fichier %1 : %2").arg(m_file, systemError()));
}

AnswerProgress::Reading AnswerProgress::parse(const QByteArray &text, qsizetype bookingCount) {
    // A line cut by a crash has no end: the transaction it announced never started.
    const qsizetype end = text.lastIndexOf('\n');
    if (end < 0)
        return {};
    std::optional<Step> last;
    qsizetype lineNumber = 0;
    for (const QByteArray &line : text.first(end).split('\n')) {
        ++lineNumber;
        const auto voidLine = [lineNumber](const char *why) {
            return Reading{std::nullopt,
                           QStringLiteral("ligne %1 : %2").arg(lineNumber).arg(QString::fromUtf8(why))};
        };
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2)
            return voidLine("illisible");
        Step step;
        bool ok = true;
        step.from = fields.at(0).toLongLong(&ok);
        if (ok)
            step.to = fields.at(1).toLongLong(&ok);
        for (qsizetype i = 2; ok && i < fields.size(); ++i)
            step.ids << fields.at(i).toLongLong(&ok);
        if (!ok)
            return voidLine("illisible");
        if (step.from < 0 || step.to < step.from)
            return voidLine("positions inversées ou négatives");
        if (step.to > bookingCount)
            return voidLine("au-delà de la fin de la réponse");
        if (step.ids.size() > step.to - step.from)
            return voidLine("plus de lignes que de réservations");
        // Each step begins where the one before it ended, or where it began when it was stored
        // again after its rollback: a step out of that chain names positions nothing stored.
        if (last ? step.from != last->to && step.from != last->from : step.from != 0)
            return voidLine("hors de la suite des étapes");
        last = std::move(step);
    }
    return {std::move(last), {}};
}

} // namespace velmora
