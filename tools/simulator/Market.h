#pragma once

#include "tools/simulator/MarketChannel.h"
#include "tools/simulator/RecordedRequest.h"
#include "tools/simulator/SimulatedResponse.h"

#include <QFile>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

namespace velmora::sim {

// The simulated market: booking channels that keep the inventory the hotel uploads and sell
// from it. It answers each channel's UpdateInventory and GetBooking, and writes what happens to a
// trace, one tab-separated line per event, the first field the time in milliseconds since the
// epoch:
//   <ms> <channel> update <counts received>
//   <ms> <channel> sale <booking id> <type> <arrival yyyy-MM-dd> <nights>
//   <ms> <channel> download <bookings answered>
//   <ms> <channel> stock <type> <counts summed over the window>
//   <ms> <channel> refused <type> <arrival yyyy-MM-dd> <nights>   a guest the channel turned away
//   <ms> <channel> applied <counts>                               a delayed update taking effect
//   <ms> <channel> set <type> <night yyyy-MM-dd> <count>          a count taking effect
class Market {
public:
    // How the guests come and how the channels behave (all off by default: an even stream of
    // guests, arrivals uniform over the window, uploads applied at once, each booking served once).
    struct Options {
        bool poisson = false;   // the guests of each second: a Poisson count of mean `chances`
        double leadMean = 0;    // above 0: arrivals skewed toward the near nights (MarketChannel::trySell)
        int channelDelayMs = 0; // an upload takes effect this long after it was received
        bool reserve = false;   // every GetBooking answer serves the channel's history again
    };
    void setOptions(const Options &options);

    // `channels`: the path of each channel ("availpro" for /availpro/UpdateInventory) and the
    // prefix of its booking identifiers. `traceFile` empty: no trace. Throws std::runtime_error
    // when the trace cannot be opened.
    Market(const QList<QPair<QString, QString>> &channels, const QString &traceFile);

    // The answer of a channel's UpdateInventory or GetBooking; nullopt for any other path.
    // An inventory document that cannot be read is answered with a failure document.
    std::optional<SimulatedResponse> respond(const RecordedRequest &request);

    // Sends each channel `chances` guests on average (a whole number of them, plus one more with
    // the probability of the fraction), each trying to buy a stay on a night of [first, first + days).
    void offerSales(double chances, const QDate &first, int days, const QDateTime &when);
    // Writes each channel's counts summed over the window, per type, to the trace.
    void traceStock(const QDate &first, int days, const QDateTime &when);

    // The random source of the sales; the same seed gives the same guests.
    void seed(unsigned value);

    // nullptr for an unknown path.
    MarketChannel *channel(const QString &path);

private:
    void trace(const QDateTime &when, const QString &line);
    void traceCounts(const QDateTime &when, const QString &path, const MarketChannel::Counts &counts);

    std::map<QString, std::unique_ptr<MarketChannel>> m_channels; // by lower-case path
    std::mutex m_mutex;                                           // the trace and the random source
    Options m_options;
    QFile m_trace;
    std::mt19937 m_random;
};

} // namespace velmora::sim
