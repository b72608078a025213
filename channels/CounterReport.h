#pragma once

#include "channels/InstallationIdentity.h"
#include "channels/ReportWorker.h"
#include "log/LogWriter.h"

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
// Several reports may be queued; they share nothing but the worker that sends them in turn.
//
// The worker is this object's own: its destruction ends it (see the destructor), so a report
// never outlives the channel module that started it.
class CounterReport : public QObject {
    Q_OBJECT

public:
    static constexpr int ReadTimeoutMs = 60000;

    explicit CounterReport(LogWriter log, QObject *parent = nullptr);
    // Extra trusted certificates for the maker's server (setting CAFile).
    void setCaFile(const QString &caFile) { m_caFile = caFile; }
    // Reports still in flight are abandoned: their completion never runs, so they touch neither
    // this object nor the log; the transfer in progress is stopped (within a second) and the
    // worker thread joined before this returns.
    ~CounterReport() override { abandonReports(); }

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
    // false when `timeoutMs` ran out first (for a one-shot run that ends the program). It blocks
    // that thread: never call it from a thread that serves a user interface.
    bool waitForReports(int timeoutMs);
    // The program is ending: the reports in flight are abandoned as by the destruction, and the
    // worker is joined before this returns.
    void abandonReports();
    int reportsInFlight() const { return static_cast<int>(m_reports.size()); }

Q_SIGNALS:
    // After the completion of a report has written its lines.
    void reportFinished();

private:
    struct Report {
        quint64 id;
        std::shared_ptr<ThreadFlux> request;
    };

    void ReportCountersDone(quint64 reportId);

    LogWriter m_log;
    QString m_caFile;
    std::vector<Report> m_reports;
    quint64 m_nextReportId = 1;
    // Last: it goes first, while what its jobs use is still there.
    ReportWorker m_worker;
};

} // namespace velmora
