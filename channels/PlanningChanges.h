#pragma once

#include "database/TdtmCustom.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// Whether the hotel application recorded a booking change (creation, update or deletion) in
// t_Modification since a given time; a scheduled run skips the availability uploads when not.
class PlanningChanges : public TdtmCustom {
public:
    // True when a booking change was recorded at or after `since`.
    bool HasPlanningChanges(const QDateTime &since);

    static QString checkUpdateSql();
};

} // namespace velmora
