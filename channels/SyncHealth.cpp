#include "channels/SyncHealth.h"

#include "channels/RunHistory.h"

// Placeholder bodies: the evaluation comes next.
namespace velmora {

QString healthStateName(HealthState state) {
    switch (state) {
    case HealthState::Ok:
        return QStringLiteral("OK");
    case HealthState::Warning:
        return QStringLiteral("WARNING");
    case HealthState::Critical:
        return QStringLiteral("CRITICAL");
    case HealthState::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

QString SyncHealth::toText() const { return healthStateName(state); }
QString SyncHealth::toJson() const { return {}; }

SyncHealth evaluateSyncHealth(const RunHistoryReader &, const QDateTime &now) {
    SyncHealth health;
    health.state = HealthState::Unknown;
    health.checkedAt = now;
    return health;
}

} // namespace velmora
