/*
 * Judges from the history of runs how current each channel's uploads and downloads are, and
 * renders the verdict as a monitoring status line with performance data, a readable report, or
 * JSON. evaluateSyncHealth sets the reader's future cutoff before any reading, picks the channels
 * to judge, reads the recent rows once and hands each channel to channelHealth. channelHealth asks
 * the reader for the channel's latest rows of each kind and turns ages, failures and alerts into
 * reasons sorted by severity. A channel's state is the worst of its reasons, the overall state the
 * worst of the channels and notes; the SyncHealth methods only format what was gathered.
 */
#include "log/SyncHealth.h"

#include "common/ChannelTable.h"
#include "common/Error.h"
#include "common/PeerText.h"
#include "common/RetryBackoff.h"
#include "log/RunHistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <algorithm>

namespace velmora {

namespace {

// Only simulations are left out: scheduled, manual and both reactive origins all count as real.
bool isReal(const RunRecord &record) {
    return record.origin != RunOrigin::Simulation;
}

QString shownTime(const std::optional<QDateTime> &value) {
    return value ? value->toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("jamais");
}

// Local time without a zone offset; an absent moment becomes JSON null rather than an empty
// string.
QJsonValue isoTime(const std::optional<QDateTime> &value) {
    if (!value)
        return QJsonValue::Null;
    return value->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// One value as compact JSON text: the object below is written key by key, in the order people
// read it, which QJsonObject (sorted by key) would not keep.
QString jsonText(const QJsonValue &value) {
    // Wrapping the value in an array lets QJsonDocument escape any value kind; the compact text is
    // one character of bracket on each side, so cutting the first and last byte leaves the value
    // alone, e.g. the string abc gives ["abc"] and then "abc" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString jsonMember(const char *key, const QJsonValue &value) {
    return jsonText(QString::fromLatin1(key)) + QStringLiteral(": ") + jsonText(value);
}

// A stopped block is neither success nor failure, so it is skipped when looking for the last
// exchange that decided the channel's state.
bool isRealExchange(const RunRecord &record) {
    return isReal(record) && !record.stopped;
}

std::optional<QDateTime> endOf(const std::optional<RunRecord> &record) {
    if (!record)
        return std::nullopt;
    return record->end;
}

// A moment slightly ahead of `now` (allowed by the future margin) would give a negative age; it is
// clamped to 0.
std::optional<qint64> ageOf(const std::optional<QDateTime> &value, const QDateTime &now) {
    if (!value)
        return std::nullopt;
    return std::max<qint64>(0, value->secsTo(now));
}

// One reason of a channel's state.
struct Reason {
    HealthState state;
    QString text;
};

// A success that is `age` old (none: never) against the limits; `never` and `since` are the
// texts of the reason ("%1" the channel's name, "%2" the age).
void freshness(QList<Reason> &reasons, const ChannelHealth &channel, std::optional<qint64> age,
               const HealthLimits &limits, const char *never, const char *since) {
    // No age gives Critical with the `never` text; above the critical limit Critical, above the
    // warning limit Warning, otherwise no reason. Example: warning 3600, critical 7200, age 5000
    // gives Warning with "1 h 23 min 20 s".
    if (!age)
        reasons.append({HealthState::Critical, QString::fromUtf8(never).arg(channel.name)});
    else if (*age > limits.criticalSeconds)
        reasons.append(
            {HealthState::Critical, QString::fromUtf8(since).arg(channel.name, durationText(*age))});
    else if (*age > limits.warningSeconds)
        reasons.append(
            {HealthState::Warning, QString::fromUtf8(since).arg(channel.name, durationText(*age))});
}

// `recent` holds at least the rows of the last 24 hours and of today.
ChannelHealth channelHealth(const RunHistoryReader &history, const QString &channel,
                            const QList<RunRecord> &recent, const QDateTime &now,
                            const HealthLimits &limits) {
    ChannelHealth health;
    health.channel = channel;
    health.name = channelNameOrId(channel);
    using RowKind = RunHistoryReader::RowKind;
    // Uploads and downloads are read through their own indexes, so a success older than the latest
    // LastOfRows rows of all kinds is still found.
    health.lastUpload = endOf(history.lastOf(
        channel, [](const RunRecord &record) { return isReal(record) && record.uploaded; },
        RowKind::Uploads));
    health.lastBookings = endOf(history.lastOf(
        channel, [](const RunRecord &record) { return isReal(record) && record.downloaded; },
        RowKind::Downloads));
    // The up-to-date moment is kept only when strictly later than the last upload; it then extends
    // the availabilities' freshness through availabilitiesCurrent.
    if (const std::optional<QDateTime> current = endOf(history.lastOf(
            channel, [](const RunRecord &record) { return isReal(record) && record.upToDate; }));
        current && health.lastUpload && *current > *health.lastUpload)
        health.upToDate = current;
    health.lastSimulation =
        endOf(history.lastOf(channel, [](const RunRecord &record) { return !isReal(record); }));
    if (const std::optional<RunRecord> failure = history.lastOf(
            channel, [](const RunRecord &record) { return record.failed(); }, RowKind::Errors)) {
        health.lastErrorAt = failure->end;
        health.lastErrorText = failure->errorText;
        health.lastFailureKind = failure->failureKind;
    }
    // Only a stop on the channel's newest real row is reported; an earlier stop followed by
    // another run is not.
    if (const std::optional<RunRecord> newest = history.lastOf(channel, isReal); newest && newest->stopped)
        health.lastStop = newest->end;
    // The failure state comes from the newest real row that was not stopped, so a stop after a
    // failure leaves the failure shown.
    if (const std::optional<RunRecord> last = history.lastOf(channel, isRealExchange);
        last && last->failed()) {
        health.lastRunFailed = true;
        const std::optional<RunRecord> success = history.lastOf(
            channel, [](const RunRecord &record) { return isReal(record) && record.succeeded(); });
        // The failing period starts at the end of the first failing exchange after the last
        // success's run; with no success, the invalid QDateTime makes firstOf start at the oldest
        // row it reads.
        health.failingSince = endOf(
            history.firstOf(channel, success ? success->runStart : QDateTime(), [](const RunRecord &record) {
                return isRealExchange(record) && record.failed();
            }));
        // The reactive cycle leaves a failing channel alone longer after each failure in a row.
        if (last->origin == RunOrigin::ReactivePush || last->origin == RunOrigin::ReactivePull) {
            // Failures are counted since the last success, or over the last day when there is
            // none, with at least 1; the wait grows with that count and is added to the last
            // failure's end, and the moment is shown only while still ahead.
            int failures = 0;
            for (const RunRecord &record : history.since(success ? success->runStart : now.addDays(-1)))
                if (record.channel == channel && isRealExchange(record) && record.failed())
                    ++failures;
            const QDateTime next = last->end.addMSecs(RetryBackoff::waitMs(std::max(failures, 1)));
            if (next > now)
                health.nextAttempt = next;
        }
    }

    // Two windows are summed from the same rows: the last 24 hours and since local midnight, which
    // differ on a day the clocks change.
    const QDateTime dayAgo = now.addDays(-1);
    const QDateTime midnight = now.date().startOfDay();
    for (const RunRecord &record : recent) {
        if (record.channel != channel || !isReal(record))
            continue;
        if (record.runStart >= dayAgo) {
            health.bookings24h += record.counts.total();
            health.overbookings24h += record.counts.overbookingAlerts;
        }
        // A day that the clocks lengthen began more than 24 hours ago by its evening.
        if (record.runStart >= midnight) {
            health.bookingsToday += record.counts.total();
            health.overbookingsToday += record.counts.overbookingAlerts;
        }
    }

    QList<Reason> reasons;
    // A channel never uploaded gets its own Critical text; otherwise availabilitiesCurrent returns
    // at least lastUpload, so the empty `never` text passed below is never used.
    if (!health.lastUpload)
        reasons.append(
            {HealthState::Critical, QStringLiteral("%1 : disponibilités jamais envoyées").arg(health.name)});
    else
        freshness(reasons, health, ageOf(health.availabilitiesCurrent(), now), limits, "",
                  "%1 : disponibilités envoyées il y a %2");
    freshness(reasons, health, ageOf(health.lastBookings, now), limits, "%1 : réservations jamais récupérées",
              "%1 : réservations récupérées il y a %2");
    if (health.lastRunFailed) {
        const std::optional<qint64> failing = ageOf(health.failingSince, now);
        const QString next = health.nextAttempt
                                 ? QStringLiteral(", prochaine tentative à %1")
                                       .arg(health.nextAttempt->toString(QStringLiteral("HH:mm")))
                                 : QString();
        // Failing for longer than the critical limit is Critical; a shorter or unknown failing
        // period is only a Warning.
        if (failing && *failing > limits.criticalSeconds)
            reasons.append(
                {HealthState::Critical,
                 QStringLiteral("%1 : en échec depuis %2").arg(health.name, durationText(*failing)) + next});
        else
            reasons.append({HealthState::Warning,
                            QStringLiteral("%1 : dernière mise à jour en échec").arg(health.name) + next});
    }
    // A single overbooking alert in the last 24 hours is enough for a Warning.
    if (health.overbookings24h > 0)
        reasons.append({HealthState::Warning, QStringLiteral("%1 : %2 alerte(s) de surréservation en 24 h")
                                                  .arg(health.name)
                                                  .arg(health.overbookings24h)});
    // Orders the reasons by decreasing HealthState; the stable sort keeps their order of appending
    // among equal states.
    std::stable_sort(reasons.begin(), reasons.end(),
                     [](const Reason &a, const Reason &b) { return a.state > b.state; });
    for (const Reason &reason : reasons) {
        // The channel's state becomes the worst of its reasons; with no reason it keeps its
        // initial value.
        health.state = std::max(health.state, reason.state);
        health.reasons << reason.text;
    }
    return health;
}

// The label is the channel id in lower case, an underscore and the measure, e.g. channel Xy and
// upload_age give xy_upload_age.
QString perfLabel(const ChannelHealth &channel, const char *what) {
    return channel.channel.toLower() + QLatin1Char('_') + QLatin1String(what);
}

// Unknown ages are written "U", for a measure with no value.
QString perfAge(const std::optional<qint64> &age) {
    return age ? QStringLiteral("%1s").arg(*age) : QStringLiteral("U");
}

} // namespace

// Unknown, and any value outside the cases, falls through to "UNKNOWN".
QString healthStateName(HealthState state) {
    switch (state) {
    case HealthState::Ok:
        return QStringLiteral("OK");
    case HealthState::Warning:
        return QStringLiteral("WARNING");
    case HealthState::Critical:
        return QStringLiteral("CRITICAL");
    case HealthState::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

// The later of the last upload and the last check that found nothing new to send; the check counts
// only when strictly after the upload.
std::optional<QDateTime> ChannelHealth::availabilitiesCurrent() const {
    if (upToDate && lastUpload && *upToDate > *lastUpload)
        return upToDate;
    return lastUpload;
}

// Zero components are left out, except that a zero duration still reads "0 s"; e.g. 3605 gives "1
// h 5 s" and 60 gives "1 min".
QString durationText(qint64 seconds) {
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    QStringList parts;
    if (hours > 0)
        parts << QStringLiteral("%1 h").arg(hours);
    if (minutes > 0)
        parts << QStringLiteral("%1 min").arg(minutes);
    if (rest > 0 || parts.isEmpty())
        parts << QStringLiteral("%1 s").arg(rest);
    return parts.join(QLatin1Char(' '));
}

// Raises the overall state to at least `atLeast`, never lowering it.
void SyncHealth::addNote(HealthState atLeast, const QString &text) {
    state = std::max(state, atLeast);
    notes << text;
}

// With a problem, only the problem and the notes are joined and channel reasons are dropped;
// otherwise the notes come first, then every channel's reasons, or a count of up-to-date channels
// when none has a reason, e.g. two channels give "2 canaux à jour".
QString SyncHealth::reason() const {
    QStringList list;
    if (!problem.isEmpty())
        list << problem;
    list << notes;
    if (!problem.isEmpty())
        return list.join(QStringLiteral("; "));
    bool channelReasons = false;
    for (const ChannelHealth &channel : channels) {
        list << channel.reasons;
        channelReasons = channelReasons || !channel.reasons.isEmpty();
    }
    if (!channelReasons)
        list << (channels.size() == 1 ? QStringLiteral("1 canal à jour")
                                      : QStringLiteral("%1 canaux à jour").arg(channels.size()));
    return list.join(QStringLiteral("; "));
}

// Four measures per channel, separated by spaces: both ages carry ";warning;critical" thresholds
// and the alert count carries a warning threshold of 0; with no channel the text is empty.
QString SyncHealth::performanceData() const {
    const QString limitsText =
        QStringLiteral(";%1;%2").arg(limits.warningSeconds).arg(limits.criticalSeconds);
    QStringList items;
    for (const ChannelHealth &channel : channels) {
        items << perfLabel(channel, "upload_age") + QLatin1Char('=') +
                     perfAge(ageOf(channel.availabilitiesCurrent(), checkedAt)) + limitsText;
        items << perfLabel(channel, "bookings_age") + QLatin1Char('=') +
                     perfAge(ageOf(channel.lastBookings, checkedAt)) + limitsText;
        items << perfLabel(channel, "bookings_24h") + QLatin1Char('=') + QString::number(channel.bookings24h);
        items << perfLabel(channel, "alerts_24h") + QLatin1Char('=') +
                     QString::number(channel.overbookings24h) + QStringLiteral(";0");
    }
    return items.join(QLatin1Char(' '));
}

namespace {

// Monitoring reads a "|" as the start of performance data, and a line break as the next line:
// a text from outside (a channel's failure, a driver's message) is written on one line, with
// its control characters escaped and its "|" as a broken bar.
QString oneLine(const QString &text) {
    return peerText(text).replace(QLatin1Char('|'), QChar(0x00A6));
}

} // namespace

QString SyncHealth::toText() const {
    // The reason passes through oneLine so that neither a "|" nor a line break in it can move the
    // start of the performance data.
    QString text = QStringLiteral("VELMORA %1 - %2").arg(healthStateName(state), oneLine(reason()));
    const QString performance = performanceData();
    if (!performance.isEmpty())
        text += QStringLiteral(" | ") + performance;
    text += QLatin1Char('\n');
    // The lines after the first are the readable report, one block per judged channel.
    text += QStringLiteral("Vérifié le %1 (limites : avertissement %2, critique %3)\n")
                .arg(shownTime(checkedAt), durationText(limits.warningSeconds),
                     durationText(limits.criticalSeconds));
    for (const ChannelHealth &channel : channels) {
        text += QStringLiteral("%1 (%2) : %3\n")
                    .arg(oneLine(channel.name), oneLine(channel.channel), healthStateName(channel.state));
        text +=
            QStringLiteral("  Dernier envoi des disponibilités : %1\n").arg(shownTime(channel.lastUpload));
        // Printed only when set, which channelHealth does only when the check is newer than the
        // last upload.
        if (channel.upToDate)
            text +=
                QStringLiteral("  Disponibilités vérifiées à jour : %1\n").arg(shownTime(channel.upToDate));
        text += QStringLiteral("  Dernière récupération des réservations : %1\n")
                    .arg(shownTime(channel.lastBookings));
        if (channel.lastErrorAt)
            text += QStringLiteral("  Dernière erreur : %1 : %2\n")
                        .arg(shownTime(channel.lastErrorAt), oneLine(channel.lastErrorText));
        else
            text += QStringLiteral("  Dernière erreur : aucune\n");
        // The failing period and the next attempt are set only while the channel's last real
        // exchange failed.
        if (channel.failingSince)
            text += QStringLiteral("  En échec depuis : %1\n").arg(shownTime(channel.failingSince));
        if (channel.lastStop)
            text += QStringLiteral("  Dernière mise à jour interrompue (arrêt demandé) : %1\n")
                        .arg(shownTime(channel.lastStop));
        text += QStringLiteral("  Réservations sur 24 h : %1, alertes de surréservation : %2\n")
                    .arg(channel.bookings24h)
                    .arg(channel.overbookings24h);
        if (channel.lastSimulation)
            text += QStringLiteral("  Dernière simulation : %1\n").arg(shownTime(channel.lastSimulation));
    }
    return text;
}

// Each member's text is made by jsonText, so QJsonDocument does the escaping while the keys stay
// in reading order.
QString SyncHealth::toJson() const {
    QStringList channelTexts;
    for (const ChannelHealth &channel : channels) {
        QJsonValue lastError = QJsonValue::Null;
        // The last error is an object of moment and text, or null when the channel never failed.
        if (channel.lastErrorAt)
            lastError = QJsonObject{{QStringLiteral("at"), isoTime(channel.lastErrorAt)},
                                    {QStringLiteral("text"), channel.lastErrorText}};
        channelTexts << QStringLiteral("{") +
                            QStringList{jsonMember("channel", channel.channel),
                                        jsonMember("name", channel.name),
                                        jsonMember("state", healthStateName(channel.state)),
                                        jsonMember("lastUpload", isoTime(channel.lastUpload)),
                                        jsonMember("upToDate", isoTime(channel.upToDate)),
                                        jsonMember("lastBookings", isoTime(channel.lastBookings)),
                                        jsonMember("lastError", lastError),
                                        jsonMember("failingSince", isoTime(channel.failingSince)),
                                        jsonMember("lastStop", isoTime(channel.lastStop)),
                                        jsonMember("bookings24h", channel.bookings24h),
                                        jsonMember("overbookings24h", channel.overbookings24h)}
                                .join(QStringLiteral(", ")) +
                            QStringLiteral("}");
    }
    // The top-level keys come before the channels array, and the document ends with a line break.
    return QStringLiteral("{") +
           QStringList{jsonMember("state", healthStateName(state)), jsonMember("reason", reason()),
                       jsonMember("checkedAt", isoTime(checkedAt))}
               .join(QStringLiteral(", ")) +
           QStringLiteral(", \"channels\": [") + channelTexts.join(QStringLiteral(", ")) +
           QStringLiteral("]}\n");
}

// ignoreAfter must come first: every later reading, the emptiness check included, then leaves out
// rows dated beyond the margin.
SyncHealth evaluateSyncHealth(const RunHistoryReader &history, const QDateTime &now,
                              const HealthLimits &limits, const std::optional<QStringList> &tickedChannels) {
    SyncHealth health;
    health.checkedAt = now;
    health.limits = limits;
    try {
        // A run the clock dated ahead would pass for the newest until that date: every later
        // failure would leave the state at OK.
        history.ignoreAfter(now.addSecs(FutureMarginSeconds));
        if (const int ignored = history.ignoredCount())
            health.notes << QStringLiteral("%1 ligne(s) de l'historique datée(s) dans le futur ignorée(s)")
                                .arg(ignored);
        // An empty history, simulations included, is Critical with NoUpdateYet, before any channel
        // is judged.
        if (history.lastRun(true).isEmpty()) {
            health.state = HealthState::Critical;
            health.problem = NoUpdateYet;
            return health;
        }
        // The settings' ticks, else every channel the history knows (its real rows first: a channel
        // only ever simulated is judged when no channel ran for real).
        QStringList judged;
        // Only the channel table is walked, so a ticked id that is not in it is never judged.
        for (const ChannelDefinition &channel : channelTable())
            if (tickedChannels ? tickedChannels->contains(channel.id)
                               : history.lastOf(channel.id, isReal).has_value())
                judged << channel.id;
        // When no channel has a real row and none is ticked, the channels of the newest run,
        // simulated or not, are judged.
        if (judged.isEmpty())
            for (const RunRecord &record : history.lastRun(true))
                judged << record.channel;
        // Starts at whichever comes first, 24 hours ago or local midnight, so one reading covers
        // both windows that channelHealth sums.
        const QList<RunRecord> recent = history.since(std::min(now.addDays(-1), now.date().startOfDay()));
        for (const QString &channel : judged) {
            health.channels << channelHealth(history, channel, recent, now, limits);
            // The overall state is the worst channel state, never lowered by a better one.
            health.state = std::max(health.state, health.channels.last().state);
        }
        // The bookings are stored, but without their copy on disk: a crash may cost them.
        if (const std::optional<InboxProblem> inbox = history.inboxProblem())
            health.addNote(HealthState::Warning,
                           QStringLiteral("réponses GetBooking non conservées depuis le %1 : %2")
                               .arg(shownTime(inbox->since), inbox->text));
    } catch (const std::exception &e) {
        // Any failed reading discards the partial result: channels and notes are cleared, the
        // state becomes Unknown and the problem alone makes the reason.
        health.state = HealthState::Unknown;
        health.problem = QStringLiteral("historique des mises à jour illisible : ") + errorMessage(e);
        health.channels.clear();
        health.notes.clear();
    }
    return health;
}

} // namespace velmora
