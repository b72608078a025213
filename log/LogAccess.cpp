#include "log/LogAccess.h"

#include "common/Clock.h"
#include "common/DataFolder.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// Empty while no data folder is decided: looking one up by this name would decide it.
QString markerFile() {
    const QString folder = DataFolder();
    return folder.isEmpty() ? QString() : folder + LogInaccessibleFileName;
}

} // namespace

void markLogInaccessible(const QString &reason) {
    if (markerFile().isEmpty())
        return;
    // Never through a link: the folder's account could point the marker at another file, which
    // a run as root would then overwrite.
    const int fd = ::open(QFile::encodeName(markerFile()).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd < 0)
        return;
    QFile file;
    if (::fchmod(fd, 0640) != 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    file.write(QString(reason).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8() + '\n' +
               currentDateTime().toUTC().toString(Qt::ISODate).toUtf8() + '\n');
}

void clearLogInaccessible() {
    if (!markerFile().isEmpty())
        QFile::remove(markerFile());
}

std::optional<QString> logInaccessibleReason() {
    if (markerFile().isEmpty())
        return std::nullopt;
    QFile file(markerFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString reason = QString::fromUtf8(file.readLine(4096)).trimmed();
    return reason.isEmpty() ? QStringLiteral("raison inconnue") : reason;
}

} // namespace velmora
