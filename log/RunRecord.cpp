/*
 * Maps each run origin to the name stored in the history and to the French label the window shows,
 * through one table of origin, stored name and label that every lookup scans.
 */
#include "log/RunRecord.h"

#include "common/Error.h"

#include <array>
#include <utility>

namespace velmora {

namespace {

struct OriginNames {
    RunOrigin origin;
    const char *stored;
    const char *label;
};

const std::array<OriginNames, 5> &originNames() {
    static const std::array<OriginNames, 5> names{{
        {RunOrigin::Scheduled, "scheduled", "Programmée"},
        {RunOrigin::Manual, "manual", "Manuelle"},
        {RunOrigin::Simulation, "simulation", "Simulation"},
        {RunOrigin::ReactivePush, "reactive push", "Envoi réactif"},
        {RunOrigin::ReactivePull, "reactive pull", "Récupération réactive"},
    }};
    return names;
}

// An origin absent from the table falls back to the table's first entry, scheduled, instead of
// failing.
const OriginNames &namesOf(RunOrigin origin) {
    for (const OriginNames &names : originNames())
        if (names.origin == origin)
            return names;
    return originNames().front();
}

} // namespace

QString runOriginName(RunOrigin origin) {
    return QString::fromUtf8(namesOf(origin).stored);
}

// The comparison is exact and case-sensitive, so a differently cased name matches nothing.
RunOrigin runOriginFromName(const QString &name) {
    for (const OriginNames &names : originNames())
        if (name == QLatin1String(names.stored))
            return names.origin;
    // Reading is strict: an unknown stored name raises Error rather than defaulting to an origin.
    throw Error(QStringLiteral("Type d'exécution inconnu dans l'historique : %1").arg(name));
}

QString runOriginLabel(RunOrigin origin) {
    return QString::fromUtf8(namesOf(origin).label);
}

} // namespace velmora
