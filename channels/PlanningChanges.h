#pragma once

#include <QDateTime>
#include <QString>

namespace velmora {

class TdtmDatabase;

// Whether the hotel application recorded a booking change (creation, update or deletion) in
// t_Modification since a given time; a scheduled run skips the availability uploads when not.
class PlanningChanges {
public:
    explicit PlanningChanges(TdtmDatabase &database)
        : m_database(database) {}

    // True when a booking change was recorded at or after `since`.
    bool HasPlanningChanges(const QDateTime &since);

    static QString checkUpdateSql();

private:
    TdtmDatabase &m_database;
};

} // namespace velmora
