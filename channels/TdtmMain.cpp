#include "channels/TdtmMain.h"

#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/FrontEnd.h"
#include "common/IniFile.h"
#include "common/SaveFormStorage.h"
#include "common/Version.h"
#include "database/TdtmDatabase.h"

#include <utility>

namespace velmora {

TdtmMain::TdtmMain(TdtmDatabase &database, QObject *parent, LineObserver lineWritten)
    : QObject(parent)
    , m_database(database)
    , m_settingsFile(GetDataFileName(SettingsFileName))
    , m_upload(m_database, m_http, logWriter())
    , m_planning(m_database, logWriter())
    , m_bookings(m_database, m_http, logWriter())
    , m_store(m_database)
    , m_configuration(m_http, logWriter())
    , m_overbooking(m_database, logWriter())
    , m_report(logWriter()) {
    StopRequested = false;
    m_bookings.setInbox(BookingInbox(GetDataFileName(QString::fromLatin1(BookingInbox::FolderName))));
    m_bookings.setLedger(BookingLedger(GetDataFileName(QString::fromLatin1(BookingLedger::FileName))));
    m_bookings.setStopFlag(&StopRequested);
    // Where Status reads it: a WARNING while the answers are stored without their copy.
    m_bookings.setInboxHealthObserver([this](const QString &problem) {
        if (!m_history.isOpen())
            return;
        try {
            m_history.setInboxProblem(problem);
        } catch (const std::exception &e) {
            WriteLog(QStringLiteral("Erreur lors de l'écriture de l'historique des mises à jour : ") +
                         errorMessage(e),
                     LogKind::Warning);
        }
    });
    m_upload.setSentObserver([this](const SentAvailability &sent) {
        if (!sent.simulation)
            m_uploadsToRecord.insert(sent.channel, sent);
        if (m_availabilityObserver)
            m_availabilityObserver(sent);
    });
    for (const ChannelDefinition &definition : channelTable())
        m_channels.append(ChannelState{definition, {}, {}, {}});
    if (lineWritten)
        connect(&m_log, &OperationLog::lineWritten, this, std::move(lineWritten), Qt::DirectConnection);
    readSettings();
    try {
        m_log.open(m_settings.logFileName);
    } catch (const std::exception &e) {
        frontEnd().showError(errorMessage(e));
    }
    if (m_log.IsLogOpen()) {
        try {
            m_history.open(m_log.fileName());
        } catch (const std::exception &e) {
            WriteLog(QStringLiteral("Erreur lors de l'ouverture de l'historique des mises à jour : ") +
                         errorMessage(e),
                     LogKind::Error);
        }
        try {
            m_alerts.open(m_log.fileName());
        } catch (const std::exception &e) {
            WriteLog(QStringLiteral("Erreur lors de l'ouverture du journal des surréservations : ") +
                         errorMessage(e),
                     LogKind::Error);
        }
    }
}

TdtmMain::~TdtmMain() {
    WriteLog(QStringLiteral("Arret du programme Velmora Tarvix - Version %1").arg(GetVersionText()));
    m_alerts.close();
    m_history.close();
    m_log.close();
    try {
        saveSettings();
    } catch (const std::exception &e) {
        frontEnd().showError(errorMessage(e));
    }
}

void TdtmMain::PurgeLog() {
    m_log.PurgeLog(m_settings.logPurgeDelay);
    try {
        m_history.purge(m_settings.logPurgeDelay);
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("Erreur lors de la purge de l'historique des mises à jour : ") +
                     errorMessage(e),
                 LogKind::Error);
    }
    try {
        m_alerts.purge(m_settings.logPurgeDelay);
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("Erreur lors de la purge du journal des surréservations : ") +
                     errorMessage(e),
                 LogKind::Error);
    }
}

void TdtmMain::appendAlert(const OverbookingAlert &alert) {
    // Kept until the answer's end, or a group's worth: one commit for many alerts.
    m_alertsToAppend << alert;
    if (m_alertsToAppend.size() >= BookingRetrieval::BatchSize)
        flushAlerts();
}

void TdtmMain::flushAlerts() {
    const QList<OverbookingAlert> alerts = std::exchange(m_alertsToAppend, {});
    if (alerts.isEmpty() || !m_alerts.isOpen())
        return; // its opening failure was written
    try {
        m_alerts.append(alerts);
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("Erreur lors de l'écriture du journal des surréservations : ") +
                     errorMessage(e),
                 LogKind::Error);
    }
}

void TdtmMain::appendRunRecord(const RunRecord &record) {
    const std::optional<SentAvailability> upload = m_uploadsToRecord.contains(record.channel)
                                                       ? std::optional(m_uploadsToRecord.take(record.channel))
                                                       : std::nullopt;
    if (!m_history.isOpen())
        return; // its opening failure was written
    try {
        m_history.append(record, upload && record.uploaded ? gridDocument(*upload) : QByteArray());
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("Erreur lors de l'écriture de l'historique des mises à jour : ") +
                     errorMessage(e),
                 LogKind::Error);
    }
}

std::optional<QDateTime> TdtmMain::lastRealUploadStart() {
    try {
        return m_history.lastRealUploadStart();
    } catch (const std::exception &e) {
        // Without it the reactive looks compare with the moment automatic updates came on.
        WriteLog(QStringLiteral("Erreur lors de la lecture de l'historique des mises à jour : ") +
                     errorMessage(e),
                 LogKind::Error);
        return std::nullopt;
    }
}

LogWriter TdtmMain::logWriter() {
    return [this](const QString &line, LogKind kind) { m_log.WriteLog(line, kind); };
}

void TdtmMain::readSettings() {
    IniFile ini(m_settingsFile);
    ini.load();
    m_ignoredSettings.clear();
    m_settings.read(ini, &m_ignoredSettings);
    HttpOptions options;
    options.timeoutSeconds = m_settings.httpTimeout;
    options.caFile = settingPath(m_settings.caFile);
    options.followRedirects = false;
    options.cancel = m_transfersAborted;
    m_http.setOptions(options);
    m_report.setCaFile(m_http.options().caFile);
    m_configuration.setTimeoutSeconds(m_settings.configTimeout);
    m_identity = InstallationIdentity::read(ini);

    const SettingsView section(ini, channelSection(GetDatabaseId(true)));
    velmora::readSettings(ChannelSectionSettings::keys(), section, m_channelOptions, &m_ignoredSettings);
    for (ChannelState &channel : m_channels)
        velmora::readSettings(channelAccountKeys(channel.definition), section, channel.settings,
                              &m_ignoredSettings);
}

void TdtmMain::saveSettings() {
    IniFile ini(m_settingsFile);
    ini.load();
    m_settings.write(ini);
    SettingsSection section(ini, channelSection(GetDatabaseId(false)));
    for (const ChannelState &channel : m_channels)
        writeSettings(channelAccountKeys(channel.definition), section, channel.settings);
    // The channel passwords are stored there, enciphered: keep the file to its owner.
    ini.setSecret(true);
    SaveFormStorage(ini);
}

QString TdtmMain::GetDatabaseId(bool refresh) {
    if (refresh || !m_databaseIdLoaded) {
        const QVariant value = m_database.ExecuteSQL(
            QStringLiteral(
                "Select txtValeurParametre from t_Parametre where txtNomParametre='IdentifiantDb'"),
            false);
        m_databaseId = value.isNull() ? QString() : value.toString();
        m_databaseIdLoaded = true;
    }
    return m_databaseId;
}

ChannelState &TdtmMain::channel(const QString &id) {
    for (ChannelState &channel : m_channels)
        if (channel.id() == id)
            return channel;
    throw Error(QStringLiteral("Canal inconnu : %1").arg(id));
}

int TdtmMain::UpdateAvailability(const QString &channel, bool simulation, bool optimised, int dayCount,
                                 int roomTypeIndex) {
    return m_upload.UpdateAvailability(channel, channelSettings(channel), uploadState(channel), simulation,
                                       optimised, dayCount, roomTypeIndex,
                                       m_channelOptions.holdPendingBookings);
}

void TdtmMain::watchStoredBookings(ChannelState &state) {
    m_bookings.setAnswerObserver([this] {
        try {
            m_overbooking.beginAnswer();
        } catch (const std::exception &) {
            m_overbooking.forgetAnswer(); // read again at the first check, whose failure is said
        }
    });
    m_bookings.setStoredObserver([this, &state](const QString &channel, const StoredBooking &stored) {
        try {
            if (const std::optional<OverbookingAlert> alert = m_overbooking.checkStored(channel, stored)) {
                ++state.counts.overbookingAlerts;
                appendAlert(*alert);
            }
        } catch (const std::exception &e) {
            // The booking is stored: a check that cannot be made is said, and the download goes on.
            // What the check read is read again at the next booking.
            m_overbooking.forgetAnswer();
            WriteLog(QStringLiteral("%1 : vérification de surréservation impossible : %2")
                         .arg(channel, errorMessage(e)),
                     LogKind::Warning);
        }
    });
}

namespace {

// Ends the overbooking check's answer however the storing ends: its alerts are counted once,
// and the alerts kept for the alerts table are written.
struct AnswerEnd {
    OverbookingCheck &check;
    std::function<void()> flush;
    ~AnswerEnd() {
        try {
            flush();
            check.endAnswer();
        } catch (...) { // NOLINT(bugprone-empty-catch): the log never fails a download
        }
    }
};

} // namespace

bool TdtmMain::storeWaitingBookings(const QString &id, int roomTypeNumber) {
    ChannelState &state = channel(id);
    watchStoredBookings(state);
    const AnswerEnd end{m_overbooking, [this] { flushAlerts(); }};
    return m_bookings.storeWaitingAnswers(id, roomTypeNumber, state.counts);
}

BookingCounts TdtmMain::GetBookings(const QString &id, bool simulation, int roomTypeNumber) {
    ChannelState &state = channel(id);
    const BookingCounts before = state.counts;
    watchStoredBookings(state);
    m_bookings.setSkipKnownVersions(m_channelOptions.skipKnownVersions);
    const AnswerEnd end{m_overbooking, [this] { flushAlerts(); }};
    m_bookings.GetBookings(id, state.settings, simulation, roomTypeNumber, state.counts);
    return {state.counts.created - before.created, state.counts.modified - before.modified,
            state.counts.cancelled - before.cancelled,
            state.counts.overbookingAlerts - before.overbookingAlerts};
}

std::optional<BookingRetrieval::Download> TdtmMain::beginBookings(const QString &id, bool simulation,
                                                                  int roomTypeNumber) {
    return m_bookings.beginDownload(id, channel(id).settings, simulation, roomTypeNumber);
}

void TdtmMain::finishBookings(const BookingRetrieval::Download &download, const QByteArray &answer) {
    ChannelState &state = channel(download.channel);
    watchStoredBookings(state);
    m_bookings.setSkipKnownVersions(m_channelOptions.skipKnownVersions);
    const AnswerEnd end{m_overbooking, [this] { flushAlerts(); }};
    m_bookings.finishDownload(download, answer, state.counts);
}

void TdtmMain::UpdateConfiguration(bool refreshDatabaseId) {
    const QString databaseId = GetDatabaseId(refreshDatabaseId); // a failing read reaches the caller
    RemoteConfiguration::ChannelSettingsMap settings;
    for (const ChannelState &channel : m_channels)
        settings.insert(channel.id(), channel.settings);
    m_configuration.update(m_identity, databaseId, settings);
    for (ChannelState &channel : m_channels)
        channel.settings = settings.value(channel.id());
}

void TdtmMain::ReportCounters(const QString &errorText) {
    BookingCounts counts;
    for (const ChannelState &channel : m_channels)
        if (channel.definition.reportsCounters)
            counts = channel.counts;
    m_report.ReportCounters(m_identity, errorText, counts.created, counts.modified, counts.cancelled);
}

} // namespace velmora
