#include "channels/RoomTypes.h"

#include "common/DateTime.h"
#include "database/TdtmDatabase.h"

#include <QSqlQuery>

namespace velmora {

bool RoomTypeValues::isValidOn(const QDate &night) const {
    // A missing bound leaves the room valid on no night, as the statement's comparisons with
    // Null do.
    if (!validFrom.isValid() || !validUntil.isValid())
        return false;
    const QDateTime midnight = localDateTime(night, QTime(0, 0));
    return validFrom <= midnight && midnight < validUntil;
}

QString RoomTypes::roomTypesSql() {
    return QStringLiteral("select txtType1Chambre, txtType2Chambre, txtType3Chambre, dtDebutValiditeChambre, "
                          "dtFinValiditeChambre from t_Chambre order by IdChambre");
}

QList<RoomTypeValues> RoomTypes::readRoomTypes() {
    QSqlQuery query = m_database.OpenQuery(roomTypesSql());
    QList<RoomTypeValues> rooms;
    while (query.next()) {
        RoomTypeValues room;
        for (int column = 0; column < 3; ++column)
            room.types.at(column) = query.value(column).isNull() ? QString() : query.value(column).toString();
        room.validFrom = fromDatabaseValue(query.value(3));
        room.validUntil = fromDatabaseValue(query.value(4));
        rooms << room;
    }
    // A select left open holds a read lock that would block the other connection's writes.
    query.finish();
    return rooms;
}

} // namespace velmora
