#include "log/OperationLog.h"

#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/Directories.h"
#include "common/Error.h"
#include "log/ConsoleLines.h"
#include "log/LogAccess.h"
#include "log/LogTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

QString OperationLog::dateText(const QDateTime &value) {
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

OperationLog::OperationLog(QObject *parent)
    : QObject(parent)
    , m_connection("velmora-log-") {}

OperationLog::~OperationLog() {
    close();
}

QString OperationLog::resolveLogFile(const QString &logFileName) {
    QString name = settingPath(logFileName);
    // An Access log from a Windows installation cannot be opened here; its SQLite successor
    // takes its place beside it.
    if (name.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
        name = name.left(name.size() - 4) + QStringLiteral(".db");
    if (name.startsWith(QLatin1Char('.')))
        return GetDataFileName(name, false);
    return name;
}

void OperationLog::open(const QString &logFileName) {
    close();
    m_fileName = resolveLogFile(logFileName);
    // SQLite would take an empty name for a private temporary database: every line would vanish
    // at the end of the program.
    if (m_fileName.trimmed().isEmpty())
        throw Error(QStringLiteral("Fichier de log non défini (Log_FileName)."));
    m_open = true;

    // A FIFO or a device would hang SQLite's first read.
    const QFileInfo existing(m_fileName);
    if (existing.exists() && !existing.isFile()) {
        becomeInaccessible(QStringLiteral("n'est pas un fichier ordinaire"));
        return;
    }

    QString compactionFailure;
    if (existing.exists()) {
        try {
            CompactJetDatabase(m_fileName, LogConnection::WriterBusyMs);
        } catch (const std::exception &e) {
            compactionFailure = errorMessage(e);
        }
    }

    const QString replaced = openOrReplace();
    if (m_inaccessible.isEmpty())
        clearLogInaccessible(); // an earlier process's, whose file is writable again
    if (!replaced.isEmpty())
        WriteLog(replaced, LogKind::Warning);
    else if (compactionFailure.isEmpty())
        WriteLog(QStringLiteral("Compactage des logs effectué avec succès"));
    else
        WriteLog(QStringLiteral("Erreur lors du compactage des logs : ") + compactionFailure, LogKind::Error);
}

QString OperationLog::openOrReplace() {
    try {
        openConnection();
        return {};
    } catch (const LogFileCorrupt &e) {
        const QString aside = m_fileName + QStringLiteral(".corrompu-") +
                              currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
        // A journal left beside the damaged file would be played into the new one.
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            if (QFileInfo::exists(m_fileName + QLatin1String(suffix)))
                QFile::rename(m_fileName + QLatin1String(suffix), aside + QLatin1String(suffix));
        if (!QFile::rename(m_fileName, aside)) {
            becomeInaccessible(QStringLiteral("fichier endommagé (%1), impossible de le renommer en %2")
                                   .arg(e.message(), QFileInfo(aside).fileName()));
            return {};
        }
        try {
            openConnection();
        } catch (const Error &again) {
            becomeInaccessible(again.message());
            return {};
        }
        return QStringLiteral(
                   "Fichier de log endommagé (%1) : renommé en %2, nouveau fichier de log commencé")
            .arg(e.message(), QFileInfo(aside).fileName());
    } catch (const Error &e) {
        becomeInaccessible(e.message());
        return {};
    }
}

void OperationLog::openConnection() {
    // The service's group may read the log and its history (a monitoring user runs "Status"),
    // others may not, whatever the umask of whoever starts the program: a folder 0750, a file
    // 0640, set when the program creates them (an administrator's later choice is kept).
    // Nothing is created through a link (the folder's account could point one at another file,
    // which a run as root would then make or change): the folder is made and its mode set on its
    // descriptor, and a new file is made empty, with its mode, before SQLite opens it.
    const QFileInfo file(m_fileName);
    const QByteArray path = QFile::encodeName(file.absoluteFilePath());
    struct stat existing {};
    const bool created = ::lstat(path.constData(), &existing) != 0 && errno == ENOENT;
    if (created) {
        const QByteArray folder = QFile::encodeName(file.absolutePath());
        if (!QFileInfo::exists(file.absolutePath()) && QDir().mkpath(file.absolutePath())) {
            const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                ::fchmod(fd, 0750);
                ::close(fd);
            }
        }
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
        if (fd < 0 && errno != ENOENT)
            throw Error(QStringLiteral("Impossible de créer le fichier de log %1 : %2")
                            .arg(file.absoluteFilePath(), QString::fromLocal8Bit(std::strerror(errno))));
        if (fd >= 0) {
            ::fchmod(fd, 0640);
            ::close(fd);
        }
    }

    m_connection.open(m_fileName, LogConnection::Access::ReadWrite);
    try {
        LogTable::prepare(m_connection);
    } catch (const Error &) {
        m_connection.close();
        throw;
    }
}

void OperationLog::close() {
    m_connection.close();
    m_open = false;
    m_inaccessible.clear();
}

bool OperationLog::IsLogOpen() const {
    return m_open;
}

QString OperationLog::fileName() const {
    return m_fileName;
}

namespace {

// The database's words for the usual causes, said in French first.
QString inaccessibleText(const QString &message) {
    const struct {
        const char *words;
        const char *text;
    } causes[] = {
        {"database is locked", "fichier verrouillé par un autre programme"},
        {"readonly", "fichier en lecture seule"},
        {"disk is full", "disque plein"},
        {"unable to open", "fichier impossible à ouvrir"},
        {"permission denied", "accès refusé"},
    };
    for (const auto &cause : causes)
        if (message.contains(QLatin1String(cause.words), Qt::CaseInsensitive))
            return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(cause.text), message);
    return message;
}

} // namespace

void OperationLog::becomeInaccessible(const QString &message) {
    const QString reason = inaccessibleText(message);
    const bool told = m_inaccessible == reason;
    m_inaccessible = reason;
    m_sinceFailure.start();
    if (told)
        return;
    writeConsoleLines(
        stderr, QStringLiteral("Journal inaccessible (%1) : %2").arg(QDir::cleanPath(m_fileName), reason),
        LogKind::Warning);
    markLogInaccessible(reason);
}

// Whether the file is to be tried now: it is, unless it failed less than RetryMs ago.
bool OperationLog::fileWritable() {
    if (!m_inaccessible.isEmpty() && !m_sinceFailure.hasExpired(RetryMs))
        return false;
    if (m_connection.isOpen())
        return true;
    if (!QFileInfo(m_fileName).isFile() && QFileInfo::exists(m_fileName))
        return false;
    try {
        openConnection();
        return true;
    } catch (const Error &e) {
        becomeInaccessible(e.message());
        return false;
    }
}

void OperationLog::WriteLog(const QString &text, LogKind kind) {
    if (!IsLogOpen())
        return;
    const QDateTime when = currentDateTime();
    bool written = false;
    if (fileWritable()) {
        try {
            m_connection.execute(QStringLiteral("INSERT INTO Log (Date, Texte, Genre) VALUES (?, ?, ?)"),
                                 {dateText(when), text, static_cast<int>(kind)});
            written = true;
        } catch (const Error &e) {
            becomeInaccessible(e.message());
        }
    }
    if (written && !m_inaccessible.isEmpty()) {
        m_inaccessible.clear();
        clearLogInaccessible();
    }
    if (!written)
        writeConsoleLines(stderr, text, kind);
    Q_EMIT lineWritten(when, text, kind);
}

void OperationLog::PurgeLog(int purgeDelayDays) {
    if (!IsLogOpen() || !fileWritable())
        return;
    const QDateTime cutoff = currentDateTime().addDays(-purgeDelayDays);
    int deleted = 0;
    try {
        deleted = m_connection.execute(QStringLiteral("DELETE FROM Log WHERE Date < ?"), {dateText(cutoff)});
    } catch (const Error &e) {
        becomeInaccessible(e.message());
        return;
    }
    if (deleted > 0)
        WriteLog(QStringLiteral("%1 ligne(s) de log purgée(s).").arg(deleted));
}

} // namespace velmora
