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

CounterReport::~CounterReport() {
    if (m_workers.empty())
        return;
    // Completions already queued for this object are dropped with it; no new one gets queued.
    for (Worker &worker : m_workers) {
        disconnect(worker.thread.get(), nullptr, this, nullptr);
        worker.thread->abort();
    }
    const QDeadlineTimer deadline(ShutdownWaitMs);
    for (Worker &worker : m_workers) {
        if (worker.thread->waitUntilGone(deadline))
            continue;
        // Destroying a running thread is fatal: this one is left to free itself when it ends.
        ThreadFlux *orphan = worker.thread.release();
        connect(orphan, &QThread::finished, orphan, &QObject::deleteLater);
        if (orphan->isFinished())
            orphan->deleteLater();
    }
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
        m_log(QStringLiteral("Pas de mise à jour du compteur Update : adresse du serveur non définie."));
        return;
    }
    const QString problem = InstallationIdentity::serverUrlProblem(identity.serverUrl);
    if (!problem.isEmpty()) {
        m_log(QStringLiteral("Impossible de mettre à jour le compteur Update: ") + problem);
        return;
    }

    const quint64 id = m_nextWorkerId++;
    auto thread = std::make_unique<ThreadFlux>(reportUrl(identity, errorText, created, modified, cancelled),
                                               ReadTimeoutMs);
    // The completion is in place before the request starts, and runs on this object's thread.
    connect(
        thread.get(), &QThread::finished, this, [this, id] { ReportCountersDone(id); }, Qt::QueuedConnection);
    thread->setCaFile(m_caFile);
    ThreadFlux *started = thread.get();
    m_workers.push_back({id, std::move(thread)});
    started->start();
}

void CounterReport::ReportCountersDone(quint64 workerId) {
    const auto found = std::find_if(m_workers.begin(), m_workers.end(),
                                    [workerId](const Worker &w) { return w.id == workerId; });
    if (found == m_workers.end())
        return; // already completed by waitForReports
    const std::unique_ptr<ThreadFlux> thread = std::move(found->thread);
    m_workers.erase(found);
    thread->waitUntilGone();

    const QString message = thread->errorMessage();
    if (message.isEmpty()) {
        m_log(QStringLiteral("Compteur Update mis à jour avec succès."));
    } else {
        m_log(QStringLiteral("Impossible de mettre à jour le compteur Update: ") + message);
        m_log(QStringLiteral("StackTrace: ") + thread->stackTrace());
    }
    Q_EMIT reportFinished();
}

bool CounterReport::waitForReports(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_workers.empty()) {
        const Worker &first = m_workers.front();
        const quint64 id = first.id;
        if (!first.thread->waitUntilGone(deadline))
            return false;
        // The thread posts its completion before it counts as finished.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        ReportCountersDone(id);
    }
    return true;
}

} // namespace velmora
