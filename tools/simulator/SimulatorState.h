#pragma once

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

    // Records the request and picks its answer: the path's queue first, then the answer set for
    // the path, then the responder, then the built-in defaults.
    SimulatedResponse answer(const RecordedRequest &request);

    QList<RecordedRequest> requests(const QString &path) const;
    bool waitForRequests(const QString &path, int count, int timeoutMs) const;
    void clearRequests();

    static SimulatedResponse defaultResponse(const QString &path);

private:
    qsizetype countLocked(const QString &path) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    QHash<QString, SimulatedResponse> m_responses;
    QHash<QString, QList<SimulatedResponse>> m_queues;
    QList<RecordedRequest> m_requests;
    Responder m_responder;
};

} // namespace velmora::sim
