#include "log/OperationLog.h"

#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/Directories.h"
#include "common/Error.h"
#include "log/LogTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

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

    QString compactionFailure;
    if (QFileInfo::exists(m_fileName)) {
        try {
            CompactJetDatabase(m_fileName);
        } catch (const std::exception &e) {
            compactionFailure = errorMessage(e);
        }
    }

    openConnection();

    if (compactionFailure.isEmpty())
        WriteLog(QStringLiteral("Compactage des logs effectué avec succès"));
    else
        WriteLog(QStringLiteral("Erreur lors du compactage des logs : ") + compactionFailure, LogKind::Error);
}

void OperationLog::openConnection() {
    // The service's group may read the log and its history (a monitoring user runs "Status"),
    // others may not, whatever the umask of whoever starts the program: a folder 0750, a file
    // 0640, set when the program creates them (an administrator's later choice is kept).
    const QFileInfo file(m_fileName);
    const bool created = !file.exists();
    if (created && !QFileInfo::exists(file.absolutePath()) && QDir().mkpath(file.absolutePath()))
        QFile::setPermissions(file.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                       QFileDevice::ExeGroup);

    m_connection.open(m_fileName, LogConnection::Access::ReadWrite);
    try {
        LogTable::prepare(m_connection);
    } catch (const Error &) {
        m_connection.close();
        throw;
    }
    if (created)
        QFile::setPermissions(m_fileName,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
}

void OperationLog::close() {
    m_connection.close();
}

bool OperationLog::IsLogOpen() const {
    return m_connection.isOpen();
}

QString OperationLog::fileName() const {
    return m_fileName;
}

void OperationLog::WriteLog(const QString &text, LogKind kind) {
    if (!IsLogOpen())
        return;
    const QDateTime when = currentDateTime();
    try {
        m_connection.execute(QStringLiteral("INSERT INTO Log (Date, Texte, Genre) VALUES (?, ?, ?)"),
                             {dateText(when), text, static_cast<int>(kind)});
    } catch (const Error &e) {
        qWarning("Ligne de log refusée par la base de données : %s", qUtf8Printable(e.message()));
    }
    Q_EMIT lineWritten(when, text, kind);
}

void OperationLog::PurgeLog(int purgeDelayDays) {
    if (!IsLogOpen())
        return;
    const QDateTime cutoff = currentDateTime().addDays(-purgeDelayDays);
    const int deleted =
        m_connection.execute(QStringLiteral("DELETE FROM Log WHERE Date < ?"), {dateText(cutoff)});
    if (deleted > 0)
        WriteLog(QStringLiteral("%1 ligne(s) de log purgée(s).").arg(deleted));
}

} // namespace velmora
