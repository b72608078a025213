#pragma once

#include "tools/simulator/RecordedRequest.h"
#include "tools/simulator/SimulatedResponse.h"
#include "tools/simulator/SimulatorState.h"

#include <QList>
#include <QString>
#include <memory>

namespace velmora::sim {

class SimulatorServer;

// A real HTTP/1.1 server on 127.0.0.1 standing for the booking channels and the maker's
// configuration server. It serves on threads of its own and needs no Qt event loop, so a test may
// block in an HTTP client on any thread while the simulator answers. Every answer closes its
// connection.
//
// Answers when nothing was set for a path: the counter report answers 200 "OK", any
// ".../UpdateInventory" answers a success document, any ".../GetBooking" an empty booking list,
// and every other path (the configuration included) 404.
//
// All members may be called from any thread. Failing to listen throws std::runtime_error.
class ChannelSimulator {
public:
    // Plain HTTP on a free port.
    ChannelSimulator();
    // HTTPS; the certificate and the key are each PEM text or the path of a PEM file.
    ChannelSimulator(const QString &certificatePem, const QString &keyPem, quint16 port = 0);
    // Plain HTTP on the given port (0: a free one).
    explicit ChannelSimulator(quint16 port);
    // Stops listening, closes every connection (ending delayed answers) and joins the thread.
    ~ChannelSimulator();
    ChannelSimulator(const ChannelSimulator &) = delete;
    ChannelSimulator &operator=(const ChannelSimulator &) = delete;

    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>", https in TLS mode
    QString url(const QString &path) const;

    // Answered for every request to that path.
    void setResponse(const QString &path, const SimulatedResponse &response);
    // Answered in turn, one per request, before the answer of setResponse.
    void queueResponses(const QString &path, const QList<SimulatedResponse> &responses);
    // Consulted (on the simulator's thread) when no answer was set or queued for the path.
    void setResponder(Responder responder);
    // Re-serving on: every GetBooking answer holds the channel's whole history, every version
    // that path has answered while the history was kept, in order (see BookingHistory), as a
    // channel without acknowledgements serves. Off by default; a response may ask it alone
    // (SimulatedResponse::reserve). Keeps the history from then on.
    void setReserving(bool on);
    // Keeps the GetBooking answers in the history while not re-serving, for a re-serving that
    // starts later. Off by default, so that other tests' answers cost nothing.
    void setKeepingHistory(bool on);
    // What each GetBooking path has answered while the history was kept.
    const BookingHistory &history() const { return m_state.history(); }

    // Requests received, in arrival order; an empty path selects them all.
    QList<RecordedRequest> requests(const QString &path = {}) const;
    // Waits until at least `count` requests to `path` (empty: any path) have arrived.
    bool waitForRequests(const QString &path, int count, int timeoutMs) const;
    void clearRequests();

    static QString configPath();                                // "/Php/Velmora.GetConfig.php"
    static QString reportPath();                                // "/Php/Velmora.SetUpdate.php"
    static QString updateInventoryPath(const QString &channel); // "/availpro/UpdateInventory"
    static QString getBookingPath(const QString &channel);      // "/availpro/GetBooking"

private:
    SimulatorState m_state;
    std::unique_ptr<SimulatorServer> m_server; // after m_state: stops before the state goes
    bool m_tls = false;
};

} // namespace velmora::sim
