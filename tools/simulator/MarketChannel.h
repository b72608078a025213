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

    // Takes the counts of an UpdateInventory request body. Throws std::runtime_error, changing
    // nothing, when the body is not such a document or a count cannot be read.
    void applyInventoryUpdate(const QByteArray &body);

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
    // nights; sold only where the channel still has the room (see sell()).
    std::optional<MarketSale> trySell(std::mt19937 &random, const QDate &first, int days,
                                      const QDateTime &when);

    // The GetBooking answer holding every stay sold since the last call, as "Create" bookings.
    QByteArray takeBookings(const QString &hotelId);

private:
    QString m_prefix;
    mutable std::mutex m_mutex;
    QMap<QString, QMap<QDate, int>> m_inventory; // type -> night -> count
    QList<MarketSale> m_unsent;
    int m_sold = 0;
};

} // namespace velmora::sim
