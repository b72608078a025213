#include "common/Directories.h"

#include "common/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

namespace velmora {

namespace {

// Last-write times as the DOS date-and-time form holds them: even seconds, no milliseconds.
QDateTime twoSecondTime(const QDateTime &value) {
    const QTime time = value.time();
    return QDateTime(value.date(), QTime(time.hour(), time.minute(), time.second() - time.second() % 2));
}

QDateTime naive(const QDateTime &value) {
    return QDateTime(value.date(), value.time());
}

} // namespace

bool CheckDirectory(QString &path, bool create) {
    if (path.isEmpty())
        throw Error(QStringLiteral("Nom de repertoire invalide."));
    // The root itself keeps its slash: an empty name would mean the current folder.
    if (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    if (QFileInfo(path).isDir())
        return true;
    return create && QDir().mkdir(path);
}

void RequireDirectory(QString &path, bool create) {
    if (CheckDirectory(path, create))
        return;
    throw Error(create ? QStringLiteral("Impossible de créer ou d'acceder au repertoire <%1>").arg(path)
                       : QStringLiteral("Impossible d'acceder au repertoire <%1>").arg(path));
}

namespace {

int deleteOldFiles(const QString &filter, const QRegularExpression *name, QString folder, bool recursive,
                   const QDateTime &before) {
    RequireDirectory(folder, false);
    QDir dir(folder);
    const QDateTime limit = naive(before);
    int deleted = 0;
    const QFileInfoList files = dir.entryInfoList({filter}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &file : files) {
        if (name && !name->match(file.fileName()).hasMatch())
            continue;
        if (twoSecondTime(file.lastModified()) <= limit && QFile::remove(file.absoluteFilePath()))
            ++deleted;
    }
    if (recursive) {
        const QStringList folders =
            dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QString &sub : folders)
            deleted += deleteOldFiles(filter, name, folder + QLatin1Char('/') + sub, true, before);
    }
    return deleted;
}

} // namespace

int DeleteOldFiles(const QString &mask, QString folder, bool recursive, const QDateTime &before) {
    // "*.*" names every file on Windows, those without an extension too.
    const QString filter = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    return deleteOldFiles(filter, nullptr, std::move(folder), recursive, before);
}

int DeleteOldFiles(const QRegularExpression &name, QString folder, bool recursive, const QDateTime &before) {
    const QRegularExpression whole(QRegularExpression::anchoredPattern(name.pattern()),
                                   name.patternOptions());
    return deleteOldFiles(QStringLiteral("*"), &whole, std::move(folder), recursive, before);
}

void CompactJetDatabase(const QString &path, int busyTimeoutMs) {
    const QString connectionName =
        QStringLiteral("velmora-compact-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        // An existing file only: a wrong path must fail rather than create an empty database.
        QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        url.setQuery(QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("VACUUM")))
                failure = query.lastError().text();
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!failure.isEmpty())
        throw Error(failure);
}

} // namespace velmora
