/*
 * Tests TrayStatus, which turns run results, overbooking alerts, stored sync health and status
 * verdicts into the tray icon's look, its tooltip, and its notified and failureChanged signals.
 * Each test builds a QSystemTrayIcon with a TrayStatus over it and sets a caption. It spies on the
 * signals, feeds inputs in a set order, and checks the tooltip text, the icon's drawn image
 * against the TrayIconFrames icons, and the signal counts. Tests that depend on the time fix the
 * clock with setClockForTesting and clear it at the end. Every test needs a widget QApplication
 * and skips without one.
 */
#include "app/window/TrayStatus.h"
#include "app/window/DesktopNotifier.h"
#include "app/window/TrayIconFrames.h"
#include "common/ChannelTable.h"
#include "common/Clock.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <functional>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Two icons that draw the same: the tray's look.
bool sameLook(const QIcon &a, const QIcon &b) {
    // QIcon has no equality of its own, so the two icons are rendered at 22 pixels and their
    // images compared; two separately built icons match only if they draw the same pixels at that
    // size.
    return a.pixmap(22).toImage() == b.pixmap(22).toImage();
}

// A run whose channels in `failed` failed, with the error text the run gives them.
UpdateRunResult runResult(const QStringList &failed = {}) {
    // The run always starts at 10:00 on 04/03/2030, which is why every expected hint below reads
    // "04/03/2030 à 10:00:00". With no ids the run has no channels and an empty error text, and
    // the table treats that as a success.
    UpdateRunResult result;
    result.start = QDateTime(QDate(2030, 3, 4), QTime(10, 0));
    for (const QString &id : failed) {
        // One record per failed id, all carrying the run's start time and the channel's id.
        ChannelRunResult channel{id, true, {}, {}};
        channel.record.runStart = result.start;
        channel.record.channel = id;
        // The AvailProId channel gets "b" and any other gets "a", so the failures() check at the
        // end can tell which channel's text went where: Chamonix-Resa with "a", AvailPro with "b".
        channel.record.errorText = id == AvailProId ? QStringLiteral("b") : QStringLiteral("a");
        // The run's text concatenates each channel as "id : text; ", so two failed ids give two
        // such pieces in the order they were passed.
        result.errorText += id + QStringLiteral(" : ") + channel.record.errorText + QStringLiteral("; ");
        result.channels << channel;
    }
    return result;
}

// The tray's outcome over a series of runs: which runs tell, which fail, which notify.
TEST(TrayStatusTest, OnlyRealRunsThatFailOrSucceedChangeTheFailure) {
    // QSystemTrayIcon and icon rendering need a widget application; if an earlier test in the same
    // binary made a plain QCoreApplication, the cast fails and the test is skipped rather than
    // crashing.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    // Starting from the resting frame lets the first rows, which expect the resting look, pass
    // even if TrayStatus has not set an icon yet.
    QSystemTrayIcon icon(TrayIconFrames::restingIcon());
    TrayStatus tray(&icon);
    tray.setCaption(QStringLiteral("Velmora Tarvix"));
    // The spy is never cleared, so each row's notification count is a running total over all the
    // rows before it.
    QSignalSpy notified(&tray, &TrayStatus::notified);

    // Takes the result by value, lets the lambda change one field of that copy and returns it, so
    // each row can be a fresh runResult with a single tweak.
    const auto with = [](UpdateRunResult result, const std::function<void(UpdateRunResult &)> &change) {
        change(result);
        return result;
    };
    const QStringList failure{AvailProId};
    // The rows run in order against one tray, so each row's expectation depends on the earlier
    // rows: the idle and deferred rows stay failing with one notification because they leave the
    // earlier failure in place.
    const struct {
        const char *name;
        UpdateRunResult result;
        bool failing;
        int notifications;
        const char *hint; // the second line of the hint
    } runs[] = {
        {"failed simulation", with(runResult(failure), [](auto &r) { r.simulation = true; }), false, 0,
         nullptr},
        {"another run held the folder",
         with(runResult(),
              [](auto &r) {
                  // A run skipped because another held the folder carries error text, yet the row
                  // expects no failure, no notification and the caption alone as hint.
                  r.errorText = QStringLiteral("Une autre mise à jour est en cours; ");
                  r.outcome = RunOutcome::Skipped;
              }),
         false, 0, nullptr},
        {"failure", runResult(failure), true, 1,
         "Dernière mise à jour le 04/03/2030 à 10:00:00 : en échec (AvailPro)"},
        {"idle look", with(runResult({}), [](auto &r) { r.outcome = RunOutcome::Idle; }), true, 1,
         "Dernière mise à jour le 04/03/2030 à 10:00:00 : en échec (AvailPro)"},
        {"deferred look", with(runResult({}), [](auto &r) { r.outcome = RunOutcome::Deferred; }), true, 1,
         "Dernière mise à jour le 04/03/2030 à 10:00:00 : en échec (AvailPro)"},
        // A stop is no failure: the failure's look goes.
        {"stopped", with(runResult(failure), [](auto &r) { r.outcome = RunOutcome::Stopped; }), false, 1,
         "Dernière mise à jour le 04/03/2030 à 10:00:00 : interrompue"},
        {"general failure",
         with(runResult(),
              [](auto &r) {
                  // A failure of the run itself, with no channel failed: the expected hint ends in
                  // "en échec" with no channel list, and the count rises to two.
                  r.errorText = QStringLiteral("Base introuvable; ");
                  r.ownFailure = QStringLiteral("Base introuvable");
                  r.failureKind = FailureKind::Database;
              }),
         true, 2, "Dernière mise à jour le 04/03/2030 à 10:00:00 : en échec"},
        {"success", runResult({}), false, 2, "Dernière mise à jour le 04/03/2030 à 10:00:00 : réussie"},
        {"both channels fail", runResult({ChamonixResaId, AvailProId}), true, 3,
         "Dernière mise à jour le 04/03/2030 à 10:00:00 : en échec (Chamonix-Resa, AvailPro)"},
    };
    // Each row checks, after its run: failing(), the running notification count, the tooltip, and
    // whether the icon draws the error or the resting frame.
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        tray.runFinished(run.result);
        EXPECT_EQ(tray.failing(), run.failing);
        EXPECT_EQ(notified.size(), run.notifications);
        // With no hint the tooltip is the caption alone; otherwise it is the caption, a newline
        // and the row's hint.
        EXPECT_EQ(icon.toolTip(), run.hint ? QStringLiteral("Velmora Tarvix\n") + QString::fromUtf8(run.hint)
                                           : QStringLiteral("Velmora Tarvix"));
        EXPECT_TRUE(
            sameLook(icon.icon(), run.failing ? TrayIconFrames::errorIcon() : TrayIconFrames::restingIcon()));
    }
    // The notification says it in plain words; the run's own text stays for the banner's details.
    EXPECT_EQ(notified.last().at(1).toString(),
              QStringLiteral(
                  "La mise à jour de Chamonix-Resa a échoué. La mise à jour d'AvailPro a échoué. Si cela se "
                  "répète, prévenez votre prestataire."));
    // failures() lists the channels of the last failing run in the run's order, by display name,
    // with kind Other and each record's own text rather than the plain-words message of the
    // notification.
    const QList<ChannelFailure> failures{
        {QStringLiteral("Chamonix-Resa"), FailureKind::Other, QStringLiteral("a")},
        {QStringLiteral("AvailPro"), FailureKind::Other, QStringLiteral("b")}};
    EXPECT_EQ(tray.failures(), failures);
}

// An alert is seen: a notification naming the booking, type and night, the warning look (never
// the error look) and "surréservation" in the hint, for the rest of the day.
TEST(TrayStatusTest, AlertIsNotifiedAndGivesTheWarningLookForTheDay) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    // The clock lambda captures now by reference, so moving now a day ahead later moves the time
    // TrayStatus reads, without installing a new clock.
    QDateTime now(QDate(2030, 3, 4), QTime(10, 5));
    setClockForTesting([&now] { return now; });
    QSystemTrayIcon icon;
    TrayStatus tray(&icon);
    tray.setCaption(QStringLiteral("Velmora Tarvix"));
    QSignalSpy notified(&tray, &TrayStatus::notified);
    // A successful run first gives the hint its "réussie" line, which the alert's line is then
    // expected to follow.
    tray.runFinished(runResult());

    // Per the expected text, the last two values are the free rooms (0) and the rooms asked for
    // (1) on the night of 14/03/2030.
    tray.alertsAdded(
        {{now, AvailProId, QStringLiteral("A-1004"), QStringLiteral("DBL"), QDate(2030, 3, 14), 0, 1}});
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified.last().at(0).toString(), QStringLiteral("Velmora Tarvix : surréservation"));
    EXPECT_EQ(
        notified.last().at(1).toString(),
        QStringLiteral("AvailPro : réservation A-1004, type DBL, nuit du 14/03/2030 : 0 chambre(s) libre(s) "
                       "pour 1 demandée(s)."));
    // An alert sets alerting but not failing, and draws the warning frame, which must differ from
    // the error frame.
    EXPECT_TRUE(tray.alerting());
    EXPECT_FALSE(tray.failing());
    EXPECT_TRUE(sameLook(icon.icon(), TrayIconFrames::warningIcon()));
    EXPECT_FALSE(sameLook(icon.icon(), TrayIconFrames::errorIcon()));
    EXPECT_EQ(icon.toolTip(),
              QStringLiteral("Velmora Tarvix\nDernière mise à jour le 04/03/2030 à 10:00:00 : "
                             "réussie\nAlerte de surréservation : AvailPro, réservation A-1004, type DBL, "
                             "nuit du 14/03/2030"));

    // A failure's look goes first; the alert's line stays in the hint.
    tray.runFinished(runResult({AvailProId}));
    // A failing run while the alert stands shows the error frame: the failure's look outranks the
    // alert's.
    EXPECT_TRUE(sameLook(icon.icon(), TrayIconFrames::errorIcon()));
    EXPECT_TRUE(icon.toolTip().endsWith(
        QStringLiteral("\nAlerte de surréservation : AvailPro, réservation A-1004, type DBL, "
                       "nuit du 14/03/2030")));
    // A success afterwards brings the warning frame back, because the alert still belongs to the
    // current day.
    tray.runFinished(runResult());
    EXPECT_TRUE(sameLook(icon.icon(), TrayIconFrames::warningIcon()));

    // The next day the look is gone.
    now = now.addDays(1);
    // refresh re-reads the clock with nothing else changed; a day later the alert no longer
    // counts.
    tray.refresh();
    EXPECT_FALSE(tray.alerting());
    EXPECT_TRUE(sameLook(icon.icon(), TrayIconFrames::restingIcon()));
    // Matching "urréservation" catches both the capitalised and the lower-case forms, so neither
    // alert line may remain in the hint.
    EXPECT_FALSE(icon.toolTip().contains(QStringLiteral("urréservation")));
    // Clearing the clock keeps the fixed time from leaking into the later tests.
    setClockForTesting({});
}

// 8,000 alerts of one answer were 8,000 notifications: one per answer, naming the count.
TEST(TrayStatusTest, AnAnswerOfManyAlertsIsOneNotificationNamingTheCount) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    QSystemTrayIcon icon;
    TrayStatus tray(&icon);
    QSignalSpy notified(&tray, &TrayStatus::notified);
    // The alerts that one answer wrote to the table, read as one batch.
    QList<OverbookingAlert> alerts;
    // 8,000 alerts with the same time, channel, type and night, differing only by booking number
    // A-1 to A-8000, given in a single call.
    for (int i = 1; i <= 8000; ++i)
        alerts.append({QDateTime(QDate(2030, 3, 4), QTime(10, 5)), AvailProId, QStringLiteral("A-%1").arg(i),
                       QStringLiteral("DBL"), QDate(2030, 3, 14), 0, 1});
    tray.alertsAdded(alerts);
    // The whole batch yields one notification whose text gives the total and then describes the
    // first alert, A-1.
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(
        notified.last().at(1).toString(),
        QStringLiteral("8000 alertes de surréservation, dont AvailPro : réservation A-1, type DBL, nuit du "
                       "14/03/2030 : 0 chambre(s) libre(s) pour 1 demandée(s)."));
}

// After a restart, the day's alerts the history counts keep the warning look, without a new
// notification.
TEST(TrayStatusTest, AlertsOfTheDayInTheHistoryKeepTheWarningLook) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    // The fixed 10:05 on 04/03/2030 makes the history's count of today's overbookings fall within
    // the current day.
    setClockForTesting([] { return QDateTime(QDate(2030, 3, 4), QTime(10, 5)); });
    QSystemTrayIcon icon(TrayIconFrames::restingIcon());
    TrayStatus tray(&icon);
    tray.setCaption(QStringLiteral("Velmora Tarvix"));
    QSignalSpy notified(&tray, &TrayStatus::notified);
    SyncHealth health;
    ChannelHealth availPro;
    availPro.channel = AvailProId;
    availPro.name = "AvailPro";
    // Two of today's overbookings read from history; no alert objects are given.
    availPro.overbookingsToday = 2;
    health.channels = {availPro};
    // startFrom takes the stored health: the tray shows the warning frame and a hint with the
    // count and channel name, and emits no notification.
    tray.startFrom(health);
    EXPECT_TRUE(tray.alerting());
    EXPECT_TRUE(sameLook(icon.icon(), TrayIconFrames::warningIcon()));
    EXPECT_EQ(icon.toolTip(),
              QStringLiteral("Velmora Tarvix\nAlerte(s) de surréservation aujourd'hui : 2 (AvailPro)"));
    EXPECT_TRUE(notified.isEmpty());
    setClockForTesting({});
}

// After a restart, the failure the history holds keeps its look until a success; it was
// notified by the program that saw it.
TEST(TrayStatusTest, FailureInTheHistoryLastsUntilASuccessWithoutANewNotification) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    QSystemTrayIcon icon;
    TrayStatus tray(&icon);
    tray.setCaption(QStringLiteral("Velmora Tarvix"));
    QSignalSpy notified(&tray, &TrayStatus::notified);
    // failureChanged carries the time of the failure first and the list of ChannelFailure second;
    // an empty list means the failure is over.
    QSignalSpy banners(&tray, &TrayStatus::failureChanged);

    SyncHealth good;
    ChannelHealth chamonixResa;
    chamonixResa.channel = ChamonixResaId;
    chamonixResa.name = "Chamonix-Resa";
    good.channels = {chamonixResa};
    // A history with one healthy channel leaves the tray not failing, with the caption alone as
    // tooltip.
    tray.startFrom(good);
    EXPECT_FALSE(tray.failing());
    EXPECT_EQ(icon.toolTip(), QStringLiteral("Velmora Tarvix"));

    SyncHealth health = good;
    ChannelHealth failed;
    failed.channel = AvailProId;
    failed.name = "AvailPro";
    failed.lastErrorAt = QDateTime(QDate(2030, 3, 4), QTime(8, 16, 2));
    failed.lastErrorText = QStringLiteral("boom");
    failed.lastRunFailed = true;
    health.channels << failed;
    // Starting again from a history where one channel's last run failed: the hint takes its time
    // from lastErrorAt, 08:16:02, not from any run start.
    tray.startFrom(health);
    EXPECT_TRUE(tray.failing());
    EXPECT_EQ(icon.toolTip(),
              QStringLiteral(
                  "Velmora Tarvix\nDernière mise à jour le 04/03/2030 à 08:16:02 : en échec (AvailPro)"));
    // Exactly one failureChanged so far, which shows the healthy startFrom emitted none.
    ASSERT_EQ(banners.size(), 1);
    EXPECT_EQ(banners.first().at(0).toDateTime(), QDateTime(QDate(2030, 3, 4), QTime(8, 16, 2)));
    EXPECT_EQ(
        banners.first().at(1).value<QList<ChannelFailure>>(),
        (QList<ChannelFailure>{{QStringLiteral("AvailPro"), FailureKind::Other, QStringLiteral("boom")}}));
    // The stored failure is shown without a notification.
    EXPECT_TRUE(notified.isEmpty());

    // One success clears the stored failure and emits failureChanged again, this time with an
    // empty list.
    tray.runFinished(runResult());
    EXPECT_FALSE(tray.failing());
    ASSERT_EQ(banners.size(), 2);
    EXPECT_TRUE(banners.last().at(1).value<QList<ChannelFailure>>().isEmpty());
}

} // namespace

namespace {

// One channel's state for the table below, at 04/03/2030 09:00; the warning limit is 30 min, the
// critical one 2 h.
enum class Shape { Ok, WarningDelay, Overbooking, CriticalDelay, Failure };

// Every channel starts with its upload and bookings five minutes old, under the 30-minute warning
// limit; each shape then moves only the fields it needs. WarningDelay ages the upload alone to 45
// minutes, between the two limits; CriticalDelay ages both to 3 hours, past the 2-hour limit;
// Failure keeps a 10-minute upload but marks the last run failed a minute ago.
ChannelHealth channelIn(Shape shape, const char *id, const char *name, const QDateTime &now) {
    ChannelHealth channel;
    channel.channel = QString::fromLatin1(id);
    channel.name = QString::fromLatin1(name);
    channel.lastUpload = now.addSecs(-5 * 60);
    channel.lastBookings = now.addSecs(-5 * 60);
    switch (shape) {
    case Shape::Ok:
        break;
    case Shape::WarningDelay:
        channel.state = HealthState::Warning;
        channel.lastUpload = now.addSecs(-45 * 60);
        break;
    case Shape::Overbooking:
        channel.state = HealthState::Warning;
        channel.overbookingsToday = 1;
        channel.overbookings24h = 1;
        break;
    case Shape::CriticalDelay:
        channel.state = HealthState::Critical;
        channel.lastUpload = now.addSecs(-3 * 3600);
        channel.lastBookings = now.addSecs(-3 * 3600);
        break;
    case Shape::Failure:
        channel.state = HealthState::Warning;
        channel.lastUpload = now.addSecs(-10 * 60);
        channel.lastRunFailed = true;
        channel.lastErrorAt = now.addSecs(-60);
        channel.lastErrorText = QStringLiteral("boom");
        break;
    }
    return channel;
}

} // namespace

// The worst state leads the verdict, the tray's look and its hint: a failure or a critical delay,
// then an overbooking, then a warning delay; each pair of states of the two channels.
TEST(TrayStatusTest, VerdictAndTrayFollowTheWorstStateOfEachPair) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    // At 09:00, the offsets in channelIn give the 45-minute and 3-hour ages that the verdicts and
    // hints quote.
    const QDateTime now(QDate(2030, 3, 4), QTime(9, 0));
    setClockForTesting([now] { return now; });
    // Which of the three TrayIconFrames icons a case expects.
    enum class Look { Resting, Warning, Error };
    using S = Shape;
    // In the rows, a failure keeps the Warning level yet takes the error look; only a critical
    // delay raises the level to Critical.
    const struct {
        Shape chamonix;
        Shape availPro;
        const char *verdict;
        HealthState level;
        Look look;
        const char *hint; // after the caption's line
    } cases[] = {
        {S::Ok, S::Ok, "Canaux à jour", HealthState::Ok, Look::Resting, ""},
        {S::Ok, S::WarningDelay, "Canal en retard : AvailPro (dernier envoi il y a 45 min)",
         HealthState::Warning, Look::Warning, "\nAvailPro : aucun envoi depuis 45 min"},
        {S::Ok, S::Overbooking, "Surréservation : 1 alerte(s) aujourd'hui (AvailPro)", HealthState::Warning,
         Look::Warning, "\nSurréservation : 1 alerte(s) aujourd'hui (AvailPro)"},
        {S::Ok, S::CriticalDelay, "Canal en retard : AvailPro (dernier envoi il y a 3 h)",
         HealthState::Critical, Look::Error, "\nAvailPro : aucun envoi depuis 3 h"},
        {S::Ok, S::Failure, "Canal en échec : AvailPro", HealthState::Warning, Look::Error,
         "\nCanal en échec : AvailPro"},
        {S::WarningDelay, S::WarningDelay,
         "Canaux en retard : Chamonix-Resa (dernier envoi il y a 45 min), AvailPro (dernier envoi il y a 45 "
         "min)",
         HealthState::Warning, Look::Warning,
         "\nChamonix-Resa : aucun envoi depuis 45 min\nAvailPro : aucun envoi depuis 45 min"},
        {S::WarningDelay, S::Overbooking, "Surréservation : 1 alerte(s) aujourd'hui (AvailPro)",
         HealthState::Warning, Look::Warning,
         "\nSurréservation : 1 alerte(s) aujourd'hui (AvailPro)\nChamonix-Resa : aucun envoi depuis 45 min"},
        {S::WarningDelay, S::CriticalDelay, "Canal en retard : AvailPro (dernier envoi il y a 3 h)",
         HealthState::Critical, Look::Error,
         "\nChamonix-Resa : aucun envoi depuis 45 min\nAvailPro : aucun envoi depuis 3 h"},
        {S::WarningDelay, S::Failure, "Canal en échec : AvailPro", HealthState::Warning, Look::Error,
         "\nCanal en échec : AvailPro\nChamonix-Resa : aucun envoi depuis 45 min"},
        {S::Overbooking, S::Overbooking, "Surréservation : 2 alerte(s) aujourd'hui (Chamonix-Resa, AvailPro)",
         HealthState::Warning, Look::Warning,
         "\nSurréservation : 2 alerte(s) aujourd'hui (Chamonix-Resa, AvailPro)"},
        // An overbooking and three hours without a sync: the delay comes first.
        {S::Overbooking, S::CriticalDelay, "Canal en retard : AvailPro (dernier envoi il y a 3 h)",
         HealthState::Critical, Look::Error, "\nAvailPro : aucun envoi depuis 3 h"},
        {S::Overbooking, S::Failure, "Canal en échec : AvailPro", HealthState::Warning, Look::Error,
         "\nCanal en échec : AvailPro"},
        {S::CriticalDelay, S::CriticalDelay,
         "Canaux en retard : Chamonix-Resa (dernier envoi il y a 3 h), AvailPro (dernier envoi il y a 3 h)",
         HealthState::Critical, Look::Error,
         "\nChamonix-Resa : aucun envoi depuis 3 h\nAvailPro : aucun envoi depuis 3 h"},
        {S::CriticalDelay, S::Failure, "Canal en échec : AvailPro", HealthState::Critical, Look::Error,
         "\nCanal en échec : AvailPro\nChamonix-Resa : aucun envoi depuis 3 h"},
        {S::Failure, S::Failure, "Canaux en échec : Chamonix-Resa, AvailPro", HealthState::Warning,
         Look::Error, "\nCanaux en échec : Chamonix-Resa, AvailPro"},
    };
    // Each case computes the verdict from the two channels, then shows it on a new tray and icon,
    // so no state passes between cases.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.verdict);
        SyncHealth health;
        health.channels = {channelIn(c.chamonix, "CHAMONIX-RESA", "Chamonix-Resa", now),
                           channelIn(c.availPro, "AVAILPRO", "AvailPro", now)};
        // The verdict is taken from the health, an empty second argument and the fixed time; its
        // text and level are checked before the tray sees it.
        const StatusVerdict verdict = statusVerdict(health, {}, now);
        EXPECT_EQ(verdict.text, QString::fromUtf8(c.verdict));
        EXPECT_EQ(verdict.level, c.level);

        QSystemTrayIcon icon;
        // Nothing here opens a D-Bus connection by that name, so the notifier is built over a
        // disconnected bus.
        DesktopNotifier balloons(&icon, QDBusConnection(QStringLiteral("no bus")));
        // Unlike the other tests, this tray is given a notifier; only the tooltip and the look are
        // checked.
        TrayStatus tray(&icon, &balloons);
        tray.setCaption(QStringLiteral("Velmora Tarvix"));
        tray.showVerdict(verdict);
        // The case's hint already begins with its own newline, or is empty, so it is appended to
        // the caption directly.
        EXPECT_EQ(icon.toolTip(), QStringLiteral("Velmora Tarvix") + QString::fromUtf8(c.hint));
        // The expected frame for the case's look, compared by drawn image like everywhere else.
        const QIcon expected = c.look == Look::Error     ? TrayIconFrames::errorIcon()
                               : c.look == Look::Warning ? TrayIconFrames::warningIcon()
                                                         : TrayIconFrames::restingIcon();
        EXPECT_TRUE(sameLook(icon.icon(), expected));
    }
    // Clears the fixed clock once every case has run.
    setClockForTesting({});
}
