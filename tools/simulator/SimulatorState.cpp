#include "tools/simulator/SimulatorState.h"

#include <chrono>

namespace velmora::sim {

void SimulatorState::setResponse(const QString &path, const SimulatedResponse &response) {
    std::lock_guard lock(m_mutex);
    m_responses.insert(path, response);
}

void SimulatorState::queueResponses(const QString &path, const QList<SimulatedResponse> &responses) {
    std::lock_guard lock(m_mutex);
    m_queues[path] += responses;
}

void SimulatorState::setResponder(Responder responder) {
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void SimulatorState::setReserving(bool on) {
    std::lock_guard lock(m_mutex);
    m_reserving = on;
    m_keepingHistory = m_keepingHistory || on;
}

void SimulatorState::setKeepingHistory(bool on) {
    std::lock_guard lock(m_mutex);
    m_keepingHistory = on;
}

SimulatedResponse SimulatorState::answer(const RecordedRequest &request) {
    bool reserving = false;
    bool keeping = false;
    const SimulatedResponse response = pick(request, reserving, keeping);
    if (!keeping && !reserving && !response.reserve)
        return response;
    return m_history.pass(request.path, response, reserving || response.reserve);
}

SimulatedResponse SimulatorState::pick(const RecordedRequest &request, bool &reserving, bool &keeping) {
    Responder responder;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
        m_arrived.notify_all();
        reserving = m_reserving;
        keeping = m_keepingHistory;
        auto queue = m_queues.find(request.path);
        if (queue != m_queues.end() && !queue->isEmpty())
            return queue->takeFirst();
        auto fixed = m_responses.constFind(request.path);
        if (fixed != m_responses.constEnd())
            return *fixed;
        responder = m_responder;
    }
    // The responder may be slow (files): it runs without the lock.
    if (responder) {
        if (std::optional<SimulatedResponse> response = responder(request))
            return *response;
    }
    return defaultResponse(request.path);
}

SimulatedResponse SimulatorState::defaultResponse(const QString &path) {
    SimulatedResponse response;
    if (path == QLatin1String("/Php/Velmora.SetUpdate.php")) {
        response.body = "OK";
        response.contentType = "text/html; charset=utf-8";
    } else if (path.endsWith(QLatin1String("/UpdateInventory")) && path.size() > 17) {
        response.body = "<message><success/></message>";
    } else if (path.endsWith(QLatin1String("/GetBooking")) && path.size() > 12) {
        response.body = "<message><bookings/></message>";
    } else {
        response.status = 404;
        response.body = "Not Found";
        response.contentType = "text/plain; charset=utf-8";
    }
    return response;
}

qsizetype SimulatorState::countLocked(const QString &path) const {
    if (path.isEmpty())
        return m_requests.size();
    qsizetype count = 0;
    for (const RecordedRequest &request : m_requests)
        count += request.path == path ? 1 : 0;
    return count;
}

QList<RecordedRequest> SimulatorState::requests(const QString &path) const {
    std::lock_guard lock(m_mutex);
    if (path.isEmpty())
        return m_requests;
    QList<RecordedRequest> selected;
    for (const RecordedRequest &request : m_requests)
        if (request.path == path)
            selected.append(request);
    return selected;
}

bool SimulatorState::waitForRequests(const QString &path, int count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return countLocked(path) >= count; });
}

void SimulatorState::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

} // namespace velmora::sim
