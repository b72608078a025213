#pragma once

#include "bookings/BookingStore.h"
#include "bookings/PendingBookings.h"
#include "channels/RoomTypes.h"
#include "log/LogWriter.h"
#include "log/OverbookingAlerts.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace velmora {

class TdtmDatabase;

// Tells the hotel when a channel has sold a room that it no longer has. The booking is stored
// all the same: a booking is never refused or lost, and the run goes on.
//
// The pending bookings, the rooms and the hotel's counts are read once per answer (from the
// first check after beginAnswer), then kept up to date with each booking stored: the check of
// one booking costs its own nights, whatever the number of pending bookings.
class OverbookingCheck {
public:
    OverbookingCheck(TdtmDatabase &database, LogWriter log);

    // Reads the pending bookings and the rooms, before the bookings of an answer are stored; ends
    // the previous answer first (endAnswer).
    void beginAnswer();
    // The alerts of one answer: its first AlertLinesPerAnswer are written to the log, the others
    // only counted; endAnswer writes the line that counts them, "<channel> : <n> autre(s)
    // alerte(s) de surréservation non écrite(s) (toutes dans le journal des surréservations).",
    // hands the answer's count and first alert line to the observer, and starts counting anew.
    // Every alert is still returned to the caller, which records it.
    static constexpr int AlertLinesPerAnswer = 100;
    using AnswerAlertsObserver =
        std::function<void(const QString &channel, int count, const QString &firstLine)>;
    void setAnswerAlertsObserver(AnswerAlertsObserver observer) { m_answerObserver = std::move(observer); }
    void endAnswer();
    // Forgets what was read: the next check reads it again.
    void forgetAnswer();

    // Checks the booking stored as row `idSejourInternet` of t_SejourInternet when it is pending
    // (an active "Create"); call it after the row is stored. For each of its nights, in date
    // order, the free rooms are the hotel's count for the booking's type on its room-type column
    // minus what the other pending bookings hold there (the same rule as the upload's hold-back;
    // rows of the same reference and channel, the booking's earlier versions, are not "other").
    // At the first night with fewer free rooms than the booking takes, it writes
    // "<channel> : surréservation : réservation <reference>, type <type>, nuit du <dd/MM/yyyy> :
    // <n> chambre(s) libre(s) pour <q> demandée(s)." (reference and type as peer texts) and
    // returns that alert, dated now (the caller records it); none when every night has its
    // rooms. A night the hotel's count does not list (no calendar day, a type no valid room has)
    // is not judged. Other pending rows whose stored text does not read are left out here; the
    // upload reports them. Reads everything afresh.
    std::optional<OverbookingAlert> checkBooking(const QString &channel, qint64 idSejourInternet);

    // The same check for a booking just stored by the download, on what was read at
    // beginAnswer and the bookings stored since, in their order: the rows the booking
    // superseded are forgotten, the booking added when it is pending (an active "Create"), then
    // checked. Any other stored booking returns none. Without beginAnswer, reads first.
    std::optional<OverbookingAlert> checkStored(const QString &channel, const StoredBooking &stored);

private:
    struct RowKey {
        QString type;
        QDate date;
        bool operator==(const RowKey &) const = default;
        friend size_t qHash(const RowKey &key, size_t seed) noexcept {
            return qHashMulti(seed, key.type, key.date);
        }
    };
    using Cells = QHash<RowKey, qint64>;

    void load();
    void addBooking(const PendingBooking &booking);
    void forget(const QString &reference, const QString &distributor);
    void addCells(const PendingBooking &booking, int column, qint64 sign, Cells &cells) const;
    void requireHeld(int column);
    void requireHotel(int column, const QDate &first, const QDate &last);
    std::optional<OverbookingAlert> check(const QString &channel, const PendingBooking &booking);
    static QString keyOf(const QString &reference, const QString &distributor);

    TdtmDatabase &m_database;
    LogWriter m_log;
    AnswerAlertsObserver m_answerObserver;
    int m_answerAlerts = 0; // the alerts of the answer in progress
    QString m_answerChannel;
    QString m_answerFirstLine;

    bool m_loaded = false;
    QHash<QString, QList<PendingBooking>> m_pending; // by reference and channel
    QList<RoomTypeValues> m_rooms;
    std::array<QSet<QString>, 3> m_knownTypes;
    std::array<bool, 3> m_heldReady{};
    std::array<Cells, 3> m_held; // rooms the pending bookings hold, per upload column
    std::array<QHash<RowKey, int>, 3> m_hotel;
    std::array<QDate, 3> m_hotelFirst;
    std::array<QDate, 3> m_hotelLast;
};

} // namespace velmora
