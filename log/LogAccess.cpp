#include "log/LogAccess.h"

#include "common/Clock.h"
#include "common/DataFolder.h"

#include <QFile>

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
    QFile file(markerFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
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
