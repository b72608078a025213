#include "database/TraceLog.h"

#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/Directories.h"
#include "common/Error.h"

#include <QFileInfo>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora {

QRegularExpression TraceLog::ownFileName() {
    // year_monthday_hourminute_thread.log, as open() names them
    static const QRegularExpression name(QStringLiteral(R"(\d{4}_\d{4}_\d{4}_\d{4,}\.log)"));
    return name;
}

void TraceLog::open(const QString &logDir, int purgeDays) {
    QString folder = settingPath(logDir);
    if (folder.startsWith(QLatin1Char('.')))
        folder = GetDataFileName(folder);
    RequireDirectory(folder, true);

    const QDateTime now = currentDateTime();
    const long threadId = static_cast<long>(::syscall(SYS_gettid));
    const QString name = QString::asprintf(
        "%s/%.4d_%.2d%.2d_%.2d%.2d_%.4ld.log", folder.toLocal8Bit().constData(), now.date().year(),
        now.date().month(), now.date().day(), now.time().hour(), now.time().minute(), threadId);
    const QString fullPath = QFileInfo(name).absoluteFilePath();
    QFile file(fullPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Impossible de créer le fichier de log <%1>").arg(fullPath));
    file.close();

    {
        std::lock_guard lock(m_mutex);
        m_fileName = fullPath;
        m_active = true;
    }

    // This start's own file never goes, even when the delay is 0 and its time, at the two-second
    // resolution of the purge, is not later than the limit: it is set aside while the others go.
    const QString aside = fullPath + QStringLiteral(".current");
    QFile::rename(fullPath, aside);
    int deleted = 0;
    try {
        deleted = DeleteOldFiles(ownFileName(), folder, false, now.addDays(-purgeDays));
    } catch (...) {
        QFile::rename(aside, fullPath);
        throw;
    }
    QFile::rename(aside, fullPath);
    if (deleted > 0)
        write(QStringLiteral("%1 log file(s) deleted by purge.").arg(deleted));
}

void TraceLog::write(const QString &text) {
    std::lock_guard lock(m_mutex);
    if (!m_active)
        return;
    m_pending.append(formatLine(currentDateTime(), text));
    QFile file(m_fileName);
    auto fail = [&file, this] {
        throw Error(QStringLiteral("Impossible d'écrire dans le fichier de log <%1> : %2")
                        .arg(m_fileName, file.errorString()));
    };
    if (!file.open(QIODevice::Append | QIODevice::Text))
        fail();
    // A line leaves the queue only once written, so that a full disk loses nothing silently.
    while (!m_pending.isEmpty()) {
        const QByteArray line = m_pending.first().toUtf8() + '\n';
        if (file.write(line) != line.size())
            fail();
        m_pending.removeFirst();
    }
    if (!file.flush())
        fail();
}

void TraceLog::flush() {
    // Lines reach the file as they are written; nothing is held back.
}

QString TraceLog::formatLine(const QDateTime &moment, const QString &text) {
    const QDate d = moment.date();
    const QTime t = moment.time();
    return QString::asprintf("%.2d%.2d %.2d:%.2d:%.2d.%.3d ", d.month(), d.day(), t.hour(), t.minute(),
                             t.second(), t.msec()) +
           text;
}

} // namespace velmora
