#pragma once

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

namespace velmora {

// Empty path raises "Nom de repertoire invalide."; one trailing "/" (or "\") is removed from the
// caller's text; true when the folder exists or (create) its last level could be created.
bool CheckDirectory(QString &path, bool create);
// CheckDirectory, raising "Impossible de créer ou d'acceder au repertoire <%s>" (create) or
// "Impossible d'acceder au repertoire <%s>".
void RequireDirectory(QString &path, bool create);
// Deletes the ordinary, non-hidden files matching `mask` last written (two-second resolution)
// not later than `before`; returns the count. Sub-folders when recursive.
int DeleteOldFiles(const QString &mask, QString folder, bool recursive, const QDateTime &before);
// The same for the files whose whole name matches `name`: a folder shared with other programs
// loses only the files that follow the caller's own naming.
int DeleteOldFiles(const QRegularExpression &name, QString folder, bool recursive, const QDateTime &before);

// Compacts a SQLite database file in place (VACUUM); raises the driver's message on failure,
// or when another process holds the file longer than `busyTimeoutMs`.
void CompactJetDatabase(const QString &path, int busyTimeoutMs = 10000);

} // namespace velmora
