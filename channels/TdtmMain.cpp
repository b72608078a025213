#include "channels/TdtmMain.h"

#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/FrontEnd.h"
#include "common/IniFile.h"
#include "common/SaveFormStorage.h"
#include "common/Version.h"
#include "database/TdtmDatabase.h"

namespace velmora {

namespace {

const QString ModuleSection = QStringLiteral("DataModule");
const QStringList ChannelKeySuffixes{QStringLiteral("_UserName"), QStringLiteral("_Password"),
                                     QStringLiteral("_HotelId"), QStringLiteral("_UpdateInventoryURL"),
                                     QStringLiteral("_GetBookingURL")};

QString *channelField(ChannelSettings &settings, int suffixIndex) {
    switch (suffixIndex) {
    case 0:
        return &settings.userName;
    case 1:
        return &settings.password;
    case 2:
        return &settings.hotelId;
    case 3:
        return &settings.updateInventoryUrl;
    default:
        return &settings.getBookingUrl;
    }
}

HttpOptions channelHttpOptions(const IniFile &ini) {
    SettingsSection section(const_cast<IniFile &>(ini), ModuleSection);
    HttpOptions options;
    options.timeoutSeconds = section.readInteger(QStringLiteral("HttpTimeout"), 300);
    if (options.timeoutSeconds <= 0)
        options.timeoutSeconds = 300;
    options.caFile = settingPath(section.readString(QStringLiteral("CAFile")));
    options.followRedirects = false;
    return options;
}

} // namespace

TdtmMain::TdtmMain(QObject *parent, LineObserver lineWritten)
    : QObject(parent)
    , m_settingsFile(GetDataFileName(QStringLiteral("VelmoraTarvix.ini")))
    , m_upload(m_http, logWriter())
    , m_bookings(m_http, logWriter())
    , m_configuration(m_http, logWriter())
    , m_report(logWriter()) {
    StopRequested = false;
    if (lineWritten)
        connect(&m_log, &OperationLog::lineWritten, this, std::move(lineWritten), Qt::DirectConnection);
    readSettings();
    try {
        m_log.open(m_logFileName);
    } catch (const std::exception &e) {
        frontEnd().showError(errorMessage(e));
    }
}

TdtmMain::~TdtmMain() {
    WriteLog(QStringLiteral("Arret du programme Velmora Tarvix - Version %1").arg(GetVersionText()));
    m_log.close();
    try {
        saveSettings();
    } catch (const std::exception &e) {
        frontEnd().showError(errorMessage(e));
    }
}

LogWriter TdtmMain::logWriter() {
    return [this](const QString &line) { m_log.WriteLog(line); };
}

QString TdtmMain::channelSection(const QString &databaseId) {
    return databaseId.isEmpty() ? ModuleSection : ModuleSection + QLatin1Char('_') + databaseId;
}

void TdtmMain::readSettings() {
    IniFile ini(m_settingsFile);
    ini.load();
    SettingsSection module(ini, ModuleSection);
    m_logFileName = module.readString(QStringLiteral("Log_FileName"), QStringLiteral(".\\Log\\Log.mdb"));
    m_logPurgeDelay = module.readInteger(QStringLiteral("Log_PurgeDelay"), 6);
    m_doNotKeepConnection = module.readInteger(QStringLiteral("DoNotKeepConnection"), 0);
    HttpOptions options = channelHttpOptions(ini);
    options.cancel = m_transfersAborted;
    m_http.setOptions(options);
    m_report.setCaFile(m_http.options().caFile);
    m_identity = InstallationIdentity::read(ini);

    SettingsSection channels(ini, channelSection(GetDatabaseId(true)));
    for (const QString &channel : {ChamonixResaId, AvailProId}) {
        ChannelSettings &settings = channelSettings(channel);
        for (int i = 0; i < ChannelKeySuffixes.size(); ++i)
            *channelField(settings, i) =
                channels.readString(channelKeyPrefix(channel) + ChannelKeySuffixes[i]);
    }
}

void TdtmMain::saveSettings() {
    IniFile ini(m_settingsFile);
    ini.load();
    SettingsSection module(ini, ModuleSection);
    module.writeString(QStringLiteral("Log_FileName"), m_logFileName);
    module.writeInteger(QStringLiteral("Log_PurgeDelay"), m_logPurgeDelay);
    module.writeInteger(QStringLiteral("DoNotKeepConnection"), m_doNotKeepConnection);

    SettingsSection channels(ini, channelSection(GetDatabaseId(false)));
    for (const QString &channel : {ChamonixResaId, AvailProId}) {
        ChannelSettings &settings = channelSettings(channel);
        for (int i = 0; i < ChannelKeySuffixes.size(); ++i)
            channels.writeString(channelKeyPrefix(channel) + ChannelKeySuffixes[i],
                                 *channelField(settings, i));
    }
    // The channel passwords are stored there, enciphered: keep the file to its owner.
    ini.setSecret(true);
    SaveFormStorage(ini);
}

QString TdtmMain::GetDatabaseId(bool refresh) {
    if (refresh || !m_databaseIdLoaded) {
        const QVariant value = dtmDatabase().ExecuteSQL(
            QStringLiteral(
                "Select txtValeurParametre from t_Parametre where txtNomParametre='IdentifiantDb'"),
            false);
        m_databaseId = value.isNull() ? QString() : value.toString();
        m_databaseIdLoaded = true;
    }
    return m_databaseId;
}

ChannelSettings &TdtmMain::channelSettings(const QString &channel) {
    if (channel == AvailProId)
        return AvailPro;
    if (channel == ChamonixResaId)
        return ChamonixResa;
    throw Error(QStringLiteral("Canal inconnu : %1").arg(channel));
}

ChannelUploadState &TdtmMain::uploadState(const QString &channel) {
    if (channel == AvailProId)
        return m_availProUpload;
    if (channel == ChamonixResaId)
        return m_chamonixResaUpload;
    throw Error(QStringLiteral("Canal inconnu : %1").arg(channel));
}

void TdtmMain::UpdateAvailability(const QString &channel, bool simulation, bool optimised, int dayCount,
                                  int roomTypeIndex) {
    m_upload.UpdateAvailability(channel, channelSettings(channel), uploadState(channel), simulation,
                                optimised, dayCount, roomTypeIndex);
}

void TdtmMain::GetBookings(const QString &channel, bool simulation, int roomTypeNumber, int &created,
                           int &modified, int &cancelled) {
    m_bookings.GetBookings(channel, channelSettings(channel), simulation, roomTypeNumber, created, modified,
                           cancelled);
}

void TdtmMain::UpdateConfiguration(bool refreshDatabaseId) {
    const QString databaseId = GetDatabaseId(refreshDatabaseId); // a failing read reaches the caller
    m_configuration.update(m_identity, databaseId, ChamonixResa, AvailPro);
}

void TdtmMain::ReportCounters(const QString &errorText, int created, int modified, int cancelled) {
    m_report.ReportCounters(m_identity, errorText, created, modified, cancelled);
}

} // namespace velmora
