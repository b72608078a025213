#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>

namespace velmora {

class TdtmDatabase;

// One room of the hotel as the room-type columns see it: its value in each of the three columns
// and its validity period, start included and end excluded.
struct RoomTypeValues {
    std::array<QString, 3> types; // txtType1Chambre .. txtType3Chambre; null reads as empty
    QDateTime validFrom;
    QDateTime validUntil;

    // The value of column `column` (1 to 3).
    const QString &type(int column) const { return types.at(column - 1); }
    // Valid on a night as the availability statement counts it: at midnight of that day.
    bool isValidOn(const QDate &night) const;
};

// Reads the rooms of t_Chambre, so that a room type of one column can be told in another.
class RoomTypes {
public:
    explicit RoomTypes(TdtmDatabase &database)
        : m_database(database) {}

    QList<RoomTypeValues> readRoomTypes();

    static QString roomTypesSql();

private:
    TdtmDatabase &m_database;
};

} // namespace velmora
