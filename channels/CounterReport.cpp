/*
 * Sends each run's counters to the maker's server without blocking the run. ReportCounters checks
 * the address, records the report under a new id in m_reports and posts a job to the worker
 * thread. The job runs the request, then queues ReportCountersDone back onto this object's thread.
 * A completion acts only on an id still in m_reports. abandonReports empties the list so late
 * completions do nothing, and waitForReports drains the worker and then completes whatever
 * remains.
 */
#include "channels/CounterReport.h"

#include "channels/ThreadFlux.h"
#include "common/UrlEncode.h"
#include "common/Version.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <utility>

namespace velmora {

CounterReport::CounterReport(LogWriter log, QObject *parent)
    : QObject(parent)
    , m_log(std::move(log)) {}

void CounterReport::abandonReports() {
    // Aborting every request before stopping the worker lets a transfer in progress end, so the
    // stop is not held by the read timeout.
    for (const Report &report : m_reports)
        report.request->abort();
    m_worker.stop();
    // Completions the worker queued meanwhile find nothing to complete.
    m_reports.clear();
}

QString CounterReport::reportUrl(const InstallationIdentity &identity, const QString &errorText, int created,
                                 int modified, int cancelled) {
    return identity.serverBase() + QStringLiteral("/Php/Velmora.SetUpdate.php?ID=") + identity.customerId +
           QStringLiteral("&OWNER=") + URLEncode(identity.owner.toUtf8()) + QStringLiteral("&VERSION=") +
           GetVersionText({}, true, true, QStringLiteral("%.2u.%.2u.%u")) + QStringLiteral("&CREATED=") +
           QString::number(created) + QStringLiteral("&MODIFIED=") + QString::number(modified) +
           QStringLiteral("&CANCELLED=") + QString::number(cancelled) + QStringLiteral("&ERROR=") +
           URLEncode(errorText.toUtf8());
}

void CounterReport::ReportCounters(const InstallationIdentity &identity, const QString &errorText,
                                   int created, int modified, int cancelled) {
    if (identity.serverUrl.isEmpty()) {
        m_log(QStringLiteral("Pas de mise à jour du compteur Update : adresse du serveur non définie."),
              LogKind::Information);
        return;
    }
    const QString problem = InstallationIdentity::serverUrlProblem(identity.serverUrl);
    if (!problem.isEmpty()) {
        m_log(QStringLiteral("Impossible de mettre à jour le compteur Update: ") + problem, LogKind::Error);
        return;
    }

    // Ids start at 1 and only grow, so a completion queued for a report that was already removed
    // can never match a later report.
    const quint64 id = m_nextReportId++;
    auto request = std::make_shared<ThreadFlux>(reportUrl(identity, errorText, created, modified, cancelled),
                                                ReadTimeoutMs);
    request->setCaFile(m_caFile);
    // The entry exists before the job is posted, so the completion finds it unless abandonReports
    // or waitForReports has removed it first.
    m_reports.push_back({id, request});
    // The completion runs on this object's thread; the worker never outlives this object.
    m_worker.post([this, id, request] {
        // The job holds its own shared pointer, so the request stays alive even after m_reports
        // drops its entry.
        request->run();
        QMetaObject::invokeMethod(
            this, [this, id] { ReportCountersDone(id); }, Qt::QueuedConnection);
    });
}

void CounterReport::ReportCountersDone(quint64 reportId) {
    const auto found = std::find_if(m_reports.begin(), m_reports.end(),
                                    [reportId](const Report &r) { return r.id == reportId; });
    if (found == m_reports.end())
        return; // already completed by waitForReports
    // The request is moved out before the entry is erased, so it stays alive for the log lines
    // below.
    const std::shared_ptr<ThreadFlux> request = std::move(found->request);
    m_reports.erase(found);

    const QString message = request->errorMessage();
    if (message.isEmpty()) {
        m_log(QStringLiteral("Compteur Update mis à jour avec succès."), LogKind::Information);
    } else {
        m_log(QStringLiteral("Impossible de mettre à jour le compteur Update: ") + message, LogKind::Error);
        m_log(QStringLiteral("StackTrace: ") + request->stackTrace(), LogKind::Error);
    }
    Q_EMIT reportFinished();
}

bool CounterReport::waitForReports(int timeoutMs) {
    if (!m_worker.waitUntilIdle(QDeadlineTimer(timeoutMs)))
        return false;
    // Completions in the order the reports were started; those already queued find nothing.
    while (!m_reports.empty())
        ReportCountersDone(m_reports.front().id);
    return true;
}

} // namespace velmora
