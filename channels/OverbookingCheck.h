#pragma once

#include "log/LogWriter.h"
#include "log/OverbookingAlerts.h"

#include <QString>
#include <optional>

namespace velmora {

class TdtmDatabase;

// Tells the hotel when a channel has sold a room that it no longer has. The booking is stored
// all the same: a booking is never refused or lost, and the run goes on.
class OverbookingCheck {
public:
    OverbookingCheck(TdtmDatabase &database, LogWriter log);

    // Checks the booking stored as row `idSejourInternet` of t_SejourInternet when it is pending
    // (an active "Create"); call it after the row is stored. For each of its nights, in date
    // order, the free rooms are the hotel's count for the booking's type on its room-type column
    // minus what the other pending bookings hold there (the same rule as the upload's hold-back;
    // rows of the same reference, the booking's earlier versions, are not "other"). At the first
    // night with fewer free rooms than the booking takes, it writes
    // "<channel> : surréservation : réservation <reference>, type <type>, nuit du <dd/MM/yyyy> :
    // <n> chambre(s) libre(s) pour <q> demandée(s)." and returns that alert, dated now (the
    // caller records it); none when every night has its rooms. A night the hotel's count does not
    // list (no calendar day, a type no valid room has) is not judged. Other pending rows whose
    // stored text does not read are left out here; the upload reports them.
    std::optional<OverbookingAlert> checkBooking(const QString &channel, qint64 idSejourInternet);

private:
    TdtmDatabase &m_database;
    LogWriter m_log;
};

} // namespace velmora
