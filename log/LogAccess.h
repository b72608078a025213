#pragma once

#include <QString>
#include <optional>

namespace velmora {

// While the engine cannot write the log (locked by another process, read-only, disk full), it
// keeps a small marker file in the data folder, "Log.inaccessible", holding the reason. Status
// cannot learn it from the log itself: the rows it reads there are those written before the
// failure, and a lock or a read-only file does not stop a reader. The data folder is the place
// the engine can still write (it holds the settings and the run lock); the file is readable by
// the service's group, like the log.
inline const QString LogInaccessibleFileName = QStringLiteral("Log.inaccessible");

// Writes the marker with `reason` (its first line) and the moment (second line); a marker that
// cannot be written is let go: the failure is on standard error already.
void markLogInaccessible(const QString &reason);
// Removes the marker, when there is one.
void clearLogInaccessible();
// The reason of the marker left in the data folder; none without one.
std::optional<QString> logInaccessibleReason();

} // namespace velmora
