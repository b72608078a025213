#pragma once

#include "bookings/BookingRetrieval.h"
#include "bookings/BookingStore.h"
#include "channels/AvailabilityUpload.h"
#include "channels/ChannelState.h"
#include "channels/CounterReport.h"
#include "channels/DataModuleSettings.h"
#include "channels/InstallationIdentity.h"
#include "channels/OverbookingCheck.h"
#include "channels/PlanningChanges.h"
#include "channels/RemoteConfiguration.h"
#include "common/ChannelSettings.h"
#include "common/HttpClient.h"
#include "log/OperationLog.h"
#include "log/OverbookingAlerts.h"
#include "log/RunHistory.h"

#include <QHash>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

namespace velmora {

class TdtmDatabase;

// The channel module: what the program knows of the booking channels (one entry per channel of
// the channel table, in the order a run serves them) and every piece of channel work. It is a facade: the
// log, the HTTP client, the availability upload, the booking retrieval, the remote configuration and the
// counter report are classes of their own. Lives on the engine thread.
class TdtmMain : public QObject {
    Q_OBJECT
public:
    // Reads its settings from the settings file, the hotel database's identifier (raises when
    // that read fails) and opens the operation log. Every piece of channel work it builds runs
    // its statements on `database`, which must outlive it. A log that cannot be opened is shown through
    // the front end and leaves IsLogOpen() false: the caller then ends the program.
    // `lineWritten` sees every line of the log from its opening on, the compaction line
    // included.
    using LineObserver = std::function<void(const QDateTime &when, const QString &text, LogKind kind)>;
    explicit TdtmMain(TdtmDatabase &database, QObject *parent = nullptr, LineObserver lineWritten = {});
    // Writes the stop line, closes the log, and saves the settings sections.
    ~TdtmMain() override;

    // Channels, in the order a run serves them.
    QList<ChannelState> &channels() { return m_channels; }
    const QList<ChannelState> &channels() const { return m_channels; }
    ChannelState &channel(const QString &id); // raises "Canal inconnu : <id>"
    ChannelSettings &channelSettings(const QString &id) { return channel(id).settings; }

    // Settings
    int logPurgeDelay() const { return m_settings.logPurgeDelay; }
    QString logFileName() const { return m_settings.logFileName; }
    QString GetDatabaseId(bool refresh);
    InstallationIdentity installationIdentity() const { return m_identity; }
    QString settingsFile() const { return m_settingsFile; }
    // The values of its sections ("DataModule", the database's channel section) that the file
    // held but could not be used as written, in the order read at its creation. The module
    // cannot log them then (its log is not open yet): the start-up writes them.
    const IgnoredSettings &ignoredSettings() const { return m_ignoredSettings; }

    std::atomic<bool> StopRequested{false};
    // The program is leaving: the channel exchange in progress ends within a second instead of
    // at its timeout, and the next ones fail until resumeTransfers. Callable from any thread.
    void abortTransfers() { m_transfersAborted->store(true); }
    void resumeTransfers() { m_transfersAborted->store(false); }
    bool transfersAborted() const { return m_transfersAborted->load(); }

    // Operation log
    OperationLog &log() { return m_log; }
    void WriteLog(const QString &text, LogKind kind = LogKind::Information) { m_log.WriteLog(text, kind); }
    bool IsLogOpen() const { return m_log.IsLogOpen(); }
    // Purges the log, then the run history and the overbooking alerts with the same delay (a
    // failure of either purge is written to the log and raises nothing).
    void PurgeLog();

    // Run history, in the log's file, opened and closed with the log; a history that cannot be
    // opened is written to the log and leaves the program running without one.
    RunHistory &history() { return m_history; }
    // Appends one channel block's row. A failure is written to the log and raises nothing: the
    // history must never fail a run. A block that uploaded for real keeps, with its row, what
    // its upload left the channel holding (the window's grid after a restart).
    void appendRunRecord(const RunRecord &record);
    // The start of the last run that uploaded the availabilities for real to every channel it
    // served without an error, from the history; none without one (a failed read is written to
    // the log).
    std::optional<QDateTime> lastRealUploadStart();
    // Overbooking alerts, in the log's file, opened and closed with the log like the history;
    // each alert of a download is appended there as it is found (a failure is written to the
    // log and raises nothing).
    OverbookingAlertLog &overbookingAlerts() { return m_alerts; }

    // Channel work
    // Returns the number of counts sent.
    int UpdateAvailability(const QString &channel, bool simulation, bool optimised, int dayCount,
                           int roomTypeIndex);
    // Adds the bookings it stores to the channel's counts, as each is stored, and returns the
    // counts of this call; a failure raises with the bookings stored before it counted. Each
    // booking stored pending is checked against the rooms left (an overbooking alert is a log
    // line, a row of overbookingAlerts() and a count; the booking is kept and the download goes
    // on).
    BookingCounts GetBookings(const QString &channel, bool simulation, int roomTypeNumber);
    // GetBookings in two halves (BookingRetrieval::beginDownload / finishDownload), so that the
    // exchange in between may run on another thread with its own client (httpOptions) while the
    // engine goes on: both halves on the engine thread, counted and checked as GetBookings does.
    std::optional<BookingRetrieval::Download> beginBookings(const QString &channel, bool simulation,
                                                            int roomTypeNumber);
    void finishBookings(const BookingRetrieval::Download &download, const QByteArray &answer);
    // The channels' exchanges' options (timeout, certificates, the stop's flag).
    HttpOptions httpOptions() const { return m_http.options(); }
    // How long the uploads wait for the downloads side by side (BookingsWaitSeconds).
    int bookingsWaitSeconds() const { return m_channelOptions.bookingsWaitSeconds; }
    // Stores the answers that the channel's earlier downloads left in the inbox, whatever its
    // settings are now (BookingRetrieval::storeWaitingAnswers), counted and checked as
    // GetBookings does; false when a stop ended it.
    bool storeWaitingBookings(const QString &channel, int roomTypeNumber);
    bool hasWaitingBookings(const QString &channel) const { return m_bookings.hasWaitingAnswers(channel); }
    bool DeactivateSejourInternet(const QString &reference, const QString &distributor) {
        return m_store.DeactivateSejourInternet(reference, distributor);
    }
    int PurgeSejourInternet(int days) { return m_store.PurgeSejourInternet(days); }
    bool HasPlanningChanges(const QDateTime &since) { return m_planning.HasPlanningChanges(since); }
    QList<bool> HasPlanningChanges(const QList<QDateTime> &sinces) {
        return m_planning.HasPlanningChanges(sinces);
    }
    void UpdateConfiguration(bool refreshDatabaseId);
    // Sends the counts of the channel whose counts the report carries (AvailPro's).
    void ReportCounters(const QString &errorText);
    CounterReport &counterReport() { return m_report; }
    ChannelUploadState &uploadState(const QString &id) { return channel(id).upload; }
    bool holdsPendingBookings() const { return m_channelOptions.holdPendingBookings; }
    // Whether runs download every channel's bookings before they upload (BookingsFirst).
    bool bookingsFirst() const { return m_channelOptions.bookingsFirst; }
    // Sees what each channel holds after an upload that went through (the window's grid).
    void setAvailabilityObserver(AvailabilityUpload::SentObserver observer) {
        m_availabilityObserver = std::move(observer);
    }
    // Sees, once per answer that raised overbooking alerts, their count and the first alert's
    // line (the window's one notification per answer).
    void setAnswerAlertsObserver(OverbookingCheck::AnswerAlertsObserver observer) {
        m_overbooking.setAnswerAlertsObserver(std::move(observer));
    }

private:
    void readSettings();
    void saveSettings();
    LogWriter logWriter();
    void appendAlert(const OverbookingAlert &alert);
    void flushAlerts();
    // The bookings stored from here on are counted on `state` and checked for overbooking.
    void watchStoredBookings(ChannelState &state);

    TdtmDatabase &m_database;
    QString m_settingsFile;
    DataModuleSettings m_settings;
    ChannelSectionSettings m_channelOptions;
    IgnoredSettings m_ignoredSettings;
    QList<ChannelState> m_channels;
    QString m_databaseId;
    bool m_databaseIdLoaded = false;
    InstallationIdentity m_identity;

    OperationLog m_log;
    RunHistory m_history;                     // after the log: closed before it
    OverbookingAlertLog m_alerts;             // likewise
    QList<OverbookingAlert> m_alertsToAppend; // the answer's alerts not written yet
    // Each channel's real upload of the block in progress, until the block's row is appended.
    QHash<QString, SentAvailability> m_uploadsToRecord;
    AvailabilityUpload::SentObserver m_availabilityObserver;
    const std::shared_ptr<std::atomic<bool>> m_transfersAborted = std::make_shared<std::atomic<bool>>(false);
    HttpClient m_http;
    AvailabilityUpload m_upload;
    PlanningChanges m_planning;
    BookingRetrieval m_bookings;
    BookingStore m_store;
    RemoteConfiguration m_configuration;
    OverbookingCheck m_overbooking;
    CounterReport m_report;
};

} // namespace velmora
