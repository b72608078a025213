#pragma once

#include "tools/simulator/BookingHistory.h"
#include "tools/simulator/RecordedRequest.h"
#include "tools/simulator/SimulatedResponse.h"

#include <QHash>
#include <QList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace velmora::sim {

// Computes an answer for a request; std::nullopt leaves the request to the usual answers.
using Responder = std::function<std::optional<SimulatedResponse>(const RecordedRequest &)>;

// What the simulator answers and what it has received, shared between the tests' threads and
// the simulator's own thread.
class SimulatorState {
public:
    void setResponse(const QString &path, const SimulatedResponse &response);
    void queueResponses(const QString &path, const QList<SimulatedResponse> &responses);
    void setResponder(Responder responder);
    // On: every GetBooking answer holds every version its path has answered, in order. Keeps
    // the history from then on.
    void setReserving(bool on);
    // On: the GetBooking answers are kept in the history even while not re-serving, so that a
    // re-serving started later serves them too. Off by default: a test's answers cost nothing.
    void setKeepingHistory(bool on);
    const BookingHistory &history() const { return m_history; }

    // Records the request and picks its answer: the path's queue first, then the answer set for
    // the path, then the responder, then the built-in defaults; a GetBooking answer then goes
    // through the booking history.
    SimulatedResponse answer(const RecordedRequest &request);

    QList<RecordedRequest> requests(const QString &path) const;
    bool waitForRequests(const QString &path, int count, int timeoutMs) const;
    void clearRequests();

    static SimulatedResponse defaultResponse(const QString &path);

private:
    SimulatedResponse pick(const RecordedRequest &request, bool &reserving, bool &keeping);
    qsizetype countLocked(const QString &path) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    QHash<QString, SimulatedResponse> m_responses;
    QHash<QString, QList<SimulatedResponse>> m_queues;
    QList<RecordedRequest> m_requests;
    Responder m_responder;
    bool m_reserving = false;
    bool m_keepingHistory = false;
    BookingHistory m_history;
};

} // namespace velmora::sim
