#pragma once

#include "bookings/BookingRetrieval.h"
#include "bookings/BookingStore.h"
#include "channels/AvailabilityUpload.h"
#include "channels/CounterReport.h"
#include "channels/InstallationIdentity.h"
#include "channels/OperationLog.h"
#include "channels/PlanningChanges.h"
#include "channels/RemoteConfiguration.h"
#include "common/ChannelSettings.h"
#include "common/HttpClient.h"
#include "database/TdtmCustom.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

namespace velmora {

// The channel module: what the program knows of the two booking channels and every piece of
// channel work. It is a facade: the log, the HTTP client, the availability upload, the booking
// retrieval, the remote configuration and the counter report are classes of their own.
// Lives on the engine thread.
class TdtmMain : public QObject, public TdtmCustom {
    Q_OBJECT
public:
    // Reads its settings from "VelmoraTarvix.ini", the hotel database's identifier (raises when
    // that read fails) and opens the operation log. A log that cannot be opened is shown through
    // the front end and leaves IsLogOpen() false: the caller then ends the program.
    // `lineWritten` sees every line of the log from its opening on, the compaction line
    // included.
    using LineObserver = std::function<void(const QDateTime &when, const QString &text)>;
    explicit TdtmMain(QObject *parent = nullptr, LineObserver lineWritten = {});
    // Writes the stop line, closes the log, and saves the settings sections.
    ~TdtmMain() override;

    // Settings
    ChannelSettings &channelSettings(const QString &channel); // raises for an unknown identifier
    ChannelSettings AvailPro;
    ChannelSettings ChamonixResa;
    int LogPurgeDelay() const { return m_logPurgeDelay; }
    QString LogFileName() const { return m_logFileName; }
    QString GetDatabaseId(bool refresh);
    InstallationIdentity installationIdentity() const { return m_identity; }
    QString settingsFile() const { return m_settingsFile; }
    // The section of the channel settings for an identifier: "DataModule_" + id or "DataModule".
    static QString channelSection(const QString &databaseId);

    std::atomic<bool> StopRequested{false};
    // The program is leaving: the channel exchange in progress ends within a second instead of
    // at its timeout, and the next ones fail until ResumeTransfers. Callable from any thread.
    void AbortTransfers() { m_transfersAborted->store(true); }
    void ResumeTransfers() { m_transfersAborted->store(false); }

    // Operation log
    OperationLog &log() { return m_log; }
    void WriteLog(const QString &text) { m_log.WriteLog(text); }
    bool IsLogOpen() const { return m_log.IsLogOpen(); }
    void PurgeLog() { m_log.PurgeLog(m_logPurgeDelay); }

    // Channel work
    void UpdateAvailability(const QString &channel, bool simulation, bool optimised, int dayCount,
                            int roomTypeIndex);
    void GetBookings(const QString &channel, bool simulation, int roomTypeNumber, int &created, int &modified,
                     int &cancelled);
    bool DeactivateSejourInternet(const QString &reference) {
        return m_store.DeactivateSejourInternet(reference);
    }
    int PurgeSejourInternet(int days) { return m_store.PurgeSejourInternet(days); }
    bool HasPlanningChanges(const QDateTime &since) { return m_planning.HasPlanningChanges(since); }
    void UpdateConfiguration(bool refreshDatabaseId);
    void ReportCounters(const QString &errorText, int created, int modified, int cancelled);
    CounterReport &counterReport() { return m_report; }
    ChannelUploadState &uploadState(const QString &channel);

private:
    void readSettings();
    void saveSettings();
    LogWriter logWriter();

    QString m_settingsFile;
    QString m_logFileName;
    int m_logPurgeDelay = 6;
    int m_doNotKeepConnection = 0;
    QString m_databaseId;
    bool m_databaseIdLoaded = false;
    InstallationIdentity m_identity;

    OperationLog m_log;
    const std::shared_ptr<std::atomic<bool>> m_transfersAborted = std::make_shared<std::atomic<bool>>(false);
    HttpClient m_http;
    AvailabilityUpload m_upload;
    PlanningChanges m_planning;
    BookingRetrieval m_bookings;
    BookingStore m_store;
    RemoteConfiguration m_configuration;
    CounterReport m_report;
    ChannelUploadState m_availProUpload;
    ChannelUploadState m_chamonixResaUpload;
};

} // namespace velmora
