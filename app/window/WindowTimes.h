#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace velmora {

// The window's dates and times: the French form whatever the system's locale, and how long ago
// (or how soon) a moment is, as a receptionist reads it at a glance.

// "dd/MM/yyyy HH:mm:ss" ("13/12/2026 10:17:59"); never the locale's month names.
QString frenchDateTime(const QDateTime &when);

// How far `when` is from `now`, in the largest whole unit: "à l'instant" (under a minute either
// way), "il y a 3 min", "il y a 2 h", "il y a 4 j"; ahead of `now`, "dans 3 min", "dans 2 h",
// "dans 4 j". Minutes up to 59, hours up to 47, then days.
QString relativeTime(const QDateTime &when, const QDateTime &now);

// How long since `when`, in the same units without "il y a": "3 min", "2 h", "4 j" ("1 min"
// under a minute): "aucun envoi depuis 3 h".
QString elapsedTime(const QDateTime &when, const QDateTime &now);

// "13/12/2026 10:17:59 (il y a 3 min)"; "—" for none or an invalid moment.
QString dateWithRelative(const std::optional<QDateTime> &when, const QDateTime &now);

// A planned moment as a sentence says it: "à 10:45" when `when` is on `now`'s day, else
// "le 14/12/2026 à 10:45" ("la prochaine tentative aura lieu à 10:45").
QString plannedMoment(const QDateTime &when, const QDateTime &now);

} // namespace velmora
