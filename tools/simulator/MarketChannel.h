#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <random>

namespace velmora::sim {

// One stay a guest asks a channel for.
struct MarketStay {
    QString type;
    QDate arrival;
    int nights = 1;
};

// One stay sold by a simulated channel.
struct MarketSale {
    QString id;
    QString type;
    QDate arrival;
    int nights = 1;
    QDateTime soldAt;
};

// A booking channel as the market sees it: the rooms it believes it may sell, per type and night,
// and the stays it has sold that the hotel has not yet downloaded. Its counts come only from the
// UpdateInventory documents it receives; a count that a document leaves out keeps its last
// value, as a real channel does when the connector sends only what changed. All members may be
// called from any thread.
class MarketChannel {
public:
    // `bookingPrefix` starts the identifier of every booking it sells ("AP" gives "AP-M1", ...).
    explicit MarketChannel(QString bookingPrefix);

    // Counts per type and night.
    using Counts = QMap<QString, QMap<QDate, int>>;

    // Takes the counts of an UpdateInventory request body. Throws std::runtime_error, changing
    // nothing, when the body is not such a document or a count cannot be read. With a valid `due`,
    // the counts are read now and take effect only at applyDue(due or later), as a channel that
    // takes its time over an upload: until then it sells from the counts it had. Returns the
    // counts applied now (none when they wait for `due`).
    Counts applyInventoryUpdate(const QByteArray &body, const QDateTime &due = {});
    // Applies, in the order received, the updates due at `now`; returns each one's counts.
    QList<Counts> applyDue(const QDateTime &now);

    // On: each GetBooking answer also holds every stay answered before (a channel that serves its
    // history again); off (the default), each stay is answered once.
    void setReserve(bool on);

    // The count for a type and night; nullopt when no document has ever sent it.
    std::optional<int> inventory(const QString &type, const QDate &night) const;
    // The counts of a type summed over [first, first + days).
    int inventoryTotal(const QString &type, const QDate &first, int days) const;
    QStringList types() const;

    // Sells `nights` nights of `type` from `arrival` when every one of them is above 0 and
    // lowers each by one; nullopt, changing nothing, otherwise.
    std::optional<MarketSale> sell(const QString &type, const QDate &arrival, int nights,
                                   const QDateTime &when);
    // A guest's try: a random type, a random arrival among [first, first + days) and one to three
    // nights; sold only where the channel still has the room (see sell()). With `leadMean` above
    // 0 the arrival's distance from `first` is drawn from an exponential law of that mean (most
    // guests book the near nights), drawn again when it falls outside the window; otherwise it
    // is uniform. `tried`, when given, receives the stay asked for, sold or not.
    std::optional<MarketSale> trySell(std::mt19937 &random, const QDate &first, int days,
                                      const QDateTime &when, double leadMean = 0,
                                      MarketStay *tried = nullptr);

    // The GetBooking answer holding every stay sold since the last call, as "Create" bookings.
    QByteArray takeBookings(const QString &hotelId);

private:
    QString m_prefix;
    mutable std::mutex m_mutex;
    QMap<QString, QMap<QDate, int>> m_inventory; // type -> night -> count
    QList<MarketSale> m_unsent;
    QList<MarketSale> m_served; // kept only when re-serving
    bool m_reserve = false;
    struct PendingUpdate {
        QDateTime due;
        Counts counts;
    };
    QList<PendingUpdate> m_pending; // in the order received
    int m_sold = 0;
};

} // namespace velmora::sim
