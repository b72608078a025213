#pragma once

#include "channels/AvailabilitySnapshot.h"

#include <QDate>
#include <QList>
#include <QString>

namespace velmora {

class TdtmDatabase;

// The free rooms per room type and calendar day of a window starting today, from the hotel
// database: for each type value of the chosen column (never empty, "0" or Null) listed by a room
// valid during the window, and each day of t_Calendrier in the window, the rooms of that type
// valid on the day and held by no reservation of a live stay (status other than "A") that has a
// partner. Validity and reservation periods include their start and exclude their end. Rows come
// by type value, in the database's order, then by day.
//
// Two ways give the same rows: `compute`, the one the program uses, reads the calendar, the rooms
// and the reservations once each and counts in memory; `computeByStatement` runs the availability
// statement, whose cost grows with rooms x days x reservations ahead, and is kept as the
// reference the other is checked against.
class AvailabilityComputation {
public:
    explicit AvailabilityComputation(TdtmDatabase &database)
        : m_database(database) {}

    QList<AvailabilityRow> compute(int roomTypeIndex, const QDate &today, int dayCount);
    QList<AvailabilityRow> computeByStatement(int roomTypeIndex, const QDate &today, int dayCount);

    // The availability statement for a room-type column ("txtType1Chambre"); parameters :Debut
    // and :Fin bound the window (start included, end excluded).
    static QString availabilitySql(const QString &column);
    // "txtType" + index + "Chambre".
    static QString roomTypeColumn(int roomTypeIndex);

private:
    TdtmDatabase &m_database;
};

} // namespace velmora
