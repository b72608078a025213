#pragma once

#include "channels/InstallationIdentity.h"
#include "common/ChannelSettings.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace velmora {

class ThreadFlux;

// Tells the maker's web server how each update run went, on a worker thread so that the run
// ends at once. The outcome is written to the log on the thread that owns this object (the
// engine thread): "Compteur Update mis à jour avec succès." or the two lines "Impossible de
// mettre à jour le compteur Update: " + the message and "StackTrace: " + the worker's stack.
// Several reports may be in flight; they share nothing.
class CounterReport : public QObject {
    Q_OBJECT

public:
    static constexpr int ReadTimeoutMs = 60000;
    // How long the destruction waits for abandoned reports to end.
    static constexpr int ShutdownWaitMs = 5000;

    explicit CounterReport(LogWriter log, QObject *parent = nullptr);
    // Extra trusted certificates for the maker's server (setting CAFile).
    void setCaFile(const QString &caFile) { m_caFile = caFile; }
    // Reports still in flight are abandoned: their completion never runs, so they touch neither
    // this object nor the log; their transfers are stopped and waited for (a few seconds at most;
    // a worker that outlasts that frees itself when it ends).
    ~CounterReport() override;

    // Server base + "/Php/Velmora.SetUpdate.php?ID=" + customer id as it is + "&OWNER=" + owner
    // + "&VERSION=" + the version as "%.2u.%.2u.%u" + "&CREATED=" + "&MODIFIED=" + "&CANCELLED="
    // (decimal) + "&ERROR=" + error text; owner and error text encoded from UTF-8.
    static QString reportUrl(const InstallationIdentity &identity, const QString &errorText, int created,
                             int modified, int cancelled);

    // Starts the report and returns at once. An empty server address, or one that is neither
    // https nor on the loopback, sends nothing and writes one line saying why.
    void ReportCounters(const InstallationIdentity &identity, const QString &errorText, int created,
                        int modified, int cancelled);

    // Waits, on the owner's thread, until no report is in flight, running their completions;
    // false when `timeoutMs` ran out first (for a one-shot run that ends the program).
    bool waitForReports(int timeoutMs);
    int reportsInFlight() const { return static_cast<int>(m_workers.size()); }

Q_SIGNALS:
    // After the completion of a report has written its lines.
    void reportFinished();

private:
    struct Worker {
        quint64 id;
        std::unique_ptr<ThreadFlux> thread;
    };

    void ReportCountersDone(quint64 workerId);

    LogWriter m_log;
    QString m_caFile;
    std::vector<Worker> m_workers;
    quint64 m_nextWorkerId = 1;
};

} // namespace velmora
