#include "channels/AvailabilityUpload.h"

#include "bookings/PendingBookings.h"
#include "channels/HoldBack.h"
#include "channels/RoomTypes.h"
#include "channels/UpdateInventoryRequest.h"
#include "channels/UpdateInventoryResponse.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "common/PasswordCipher.h"
#include "common/PeerText.h"
#include "common/SecureAddress.h"

#include <QSaveFile>

namespace velmora {

namespace {

// The simulation file lies in the data folder, readable by whoever reads that folder: it never
// carries the channel password.
const QString MaskedPassword = QStringLiteral("********");

} // namespace

AvailabilityUpload::AvailabilityUpload(TdtmDatabase &database, HttpClient &http, LogWriter log)
    : m_database(database)
    , m_computation(database)
    , m_http(http)
    , m_log(std::move(log)) {}

QList<AvailabilityRow> AvailabilityUpload::computeAvailability(int roomTypeIndex, const QDate &today,
                                                               int dayCount) {
    return m_computation.compute(roomTypeIndex, today, dayCount);
}

QList<HeldBackCell> AvailabilityUpload::holdBack(const QString &channel, QList<AvailabilityRow> &rows,
                                                 int roomTypeIndex) {
    // Read one booking at a time and only within the window: a booking claims what it likes.
    HoldBack holdBack(channel, rows, roomTypeIndex, RoomTypes(m_database).readRoomTypes());
    const QStringList unreadable =
        PendingBookings(m_database)
            .visitPendingBookings(
                holdBack.firstNight(), holdBack.lastNight(),
                [&holdBack](const PendingBookingInWindow &booking) { holdBack.add(booking); });
    const HoldBackResult held = holdBack.apply(rows);
    // The pending bookings are the channels' words too: at most PeerMessageLimit lines per
    // upload, or every upload would repeat thousands while they wait to be taken in.
    qsizetype written = 0;
    for (const QString &problem : unreadable)
        if (written++ < PeerMessageLimit)
            m_log(channel + QStringLiteral(" : ") + problem, LogKind::Warning);
    for (const QString &line : held.problems)
        if (written++ < PeerMessageLimit)
            m_log(line, LogKind::Warning);
    if (written > PeerMessageLimit)
        m_log(peerMessagesLeftOutLine(channel, written - PeerMessageLimit), LogKind::Warning);
    if (held.heldBack > 0)
        m_log(holdBackLine(channel, held.heldBack), LogKind::Information);
    return held.cells;
}

int AvailabilityUpload::UpdateAvailability(const QString &channel, const ChannelSettings &settings,
                                           ChannelUploadState &state, bool simulation, bool optimised,
                                           int dayCount, int roomTypeIndex, bool holdPendingBookings) {
    const QDate today = currentDate();

    // Comparing with the last upload is sound only when it was a real upload of the same day
    // (its window started today) on the same type column.
    const bool optimisationApplies = optimised && state.snapshot.isOpen() &&
                                     roomTypeIndex == state.lastUploadTypeIndex &&
                                     today == state.LastUploadDate;

    const QString suffix = simulation            ? QStringLiteral(" (simulation).")
                           : optimisationApplies ? QStringLiteral(" (optimisée).")
                                                 : QStringLiteral(".");
    const QString window = QString::number(dayCount) + QStringLiteral(" jour(s) avec type ") +
                           QString::number(roomTypeIndex) + suffix;
    m_log(channel + QStringLiteral(" : début de mise à jour des disponibilités sur ") + window,
          LogKind::Information);

    QList<AvailabilityRow> rows = computeAvailability(roomTypeIndex, today, dayCount);
    QList<HeldBackCell> heldBack;
    if (holdPendingBookings)
        heldBack = holdBack(channel, rows, roomTypeIndex);
    keepRoomsBack(rows, settings.roomsKeptBack);

    // Checked after the statement, so that a database fault is reported before a missing setting.
    if (settings.userName.isEmpty() || settings.password.isEmpty())
        throw Error(FailureKind::Settings, QStringLiteral("utilisateur et/ou mot de passe non défini(s)."));
    if (settings.hotelId.isEmpty())
        throw Error(FailureKind::Settings, QStringLiteral("identifiant Hotel non défini."));

    const QString password =
        simulation ? MaskedPassword : DecipherPassword(settings.password, ChannelPasswordKey);
    UpdateInventoryRequest request(settings.userName, password, settings.hotelId);

    // The first row's room is always present, even when none of its counts is sent; another
    // room starts at each change of type among the rows sent.
    QString roomId = rows.isEmpty() ? QString() : rows.first().type;
    UpdateInventoryRequest::Room room = request.addRoom(roomId);
    const bool skipUnchanged = optimisationApplies && !simulation;
    int sentCount = 0;
    for (const AvailabilityRow &row : rows) {
        if (skipUnchanged && state.snapshot.find(row.type, row.date) == row.count)
            continue;
        if (row.type != roomId) {
            roomId = row.type;
            room = request.addRoom(roomId);
        }
        room.addAvailability(row.date, row.count);
        ++sentCount;
    }

    if (settings.updateInventoryUrl.isEmpty())
        throw Error(FailureKind::Settings, QStringLiteral("URL UpdateInventory non définie."));

    if (simulation) {
        writeSimulation(channel, request);
    } else {
        send(channel, settings, request, sentCount);
        state.snapshot.reset(rows);
        state.lastUploadTypeIndex = roomTypeIndex;
        state.LastUploadDate = today;
    }

    m_log(channel + QStringLiteral(" : fin de mise à jour des disponibilités sur ") + window,
          LogKind::Information);
    if (m_sentObserver)
        m_sentObserver({channel, currentDateTime(), simulation, roomTypeIndex, sentCount, rows, heldBack});
    return sentCount;
}

void AvailabilityUpload::writeSimulation(const QString &channel, const UpdateInventoryRequest &request) {
    const QString fileName =
        GetDataFileName(QStringLiteral("UpdateInventory_") + channel + QStringLiteral(".xml"));
    // Written aside and renamed over the earlier file: a reader never sees half a document.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(request.toDocumentXml()) < 0 || !file.commit())
        throw Error(
            QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(fileName, file.errorString()));
}

void AvailabilityUpload::send(const QString &channel, const ChannelSettings &settings,
                              const UpdateInventoryRequest &request, int sentCount) {
    requireSecureAddress(settings.updateInventoryUrl, QStringLiteral("URL UpdateInventory"));
    const QByteArray body = request.toXml();
    m_log(channel + QStringLiteral(" : envoi des disponibilités en cours..."), LogKind::Information);
    const QByteArray answer = m_http.post(settings.updateInventoryUrl, body);

    const UpdateInventoryResponse response(answer);
    // The channel's own words are shown escaped and cut: they reach the log, standard output and
    // the counter report.
    // At most PeerMessageLimit lines per answer, failures first.
    const QList<StatusRecord> failures = response.failures();
    const QList<StatusRecord> warnings = response.warnings();
    qsizetype written = 0;
    for (const StatusRecord &failure : failures)
        if (written++ < PeerMessageLimit)
            m_log(channel + QStringLiteral(" : error : ") + peerText(failure.type) + QLatin1Char(',') +
                      peerText(failure.message) + QLatin1Char(',') + peerText(failure.comment),
                  LogKind::Error);
    for (const StatusRecord &warning : warnings)
        if (written++ < PeerMessageLimit)
            m_log(channel + QStringLiteral(" : warning : ") + peerText(warning.type) + QLatin1Char(',') +
                      peerText(warning.message) + QLatin1Char(',') + peerText(warning.comment),
                  LogKind::Warning);
    if (written > PeerMessageLimit)
        m_log(peerMessagesLeftOutLine(channel, written - PeerMessageLimit), LogKind::Warning);
    if (!failures.isEmpty())
        throw Error(FailureKind::Refused, peerText(failures.first().message));

    m_log(channel + QStringLiteral(" : ") + QString::number(sentCount) +
              QStringLiteral(" disponibilité(s) mise(s) à jour avec succès."),
          LogKind::Information);
}

} // namespace velmora
