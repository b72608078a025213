#include "app/window/TrayStatus.h"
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
    return a.pixmap(22).toImage() == b.pixmap(22).toImage();
}

UpdateRunResult runResult(const QString &errorText) {
    UpdateRunResult result;
    result.start = QDateTime(QDate(2030, 3, 4), QTime(10, 0));
    result.errorText = errorText;
    return result;
}

// The tray's outcome over a series of runs: which runs tell, which fail, which notify.
TEST(TrayStatusTest, OnlyRealRunsThatFailOrSucceedChangeTheFailure) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    QSystemTrayIcon icon(TrayIconFrames::restingIcon());
    TrayStatus tray(&icon);
    tray.setCaption(QStringLiteral("Velmora Tarvix"));
    QSignalSpy notified(&tray, &TrayStatus::notified);

    const auto with = [](UpdateRunResult result, const std::function<void(UpdateRunResult &)> &change) {
        change(result);
        return result;
    };
    const QString failure = QStringLiteral("AVAILPRO : boom; ");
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
         with(runResult(QStringLiteral("Une autre mise à jour est en cours; ")),
              [](auto &r) { r.outcome = RunOutcome::Skipped; }),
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
        {"general failure", runResult(QStringLiteral("Base introuvable; ")), true, 2,
         "Dernière mise à jour le 04/03/2030 à 10:00:00 : en échec"},
        {"success", runResult({}), false, 2, "Dernière mise à jour le 04/03/2030 à 10:00:00 : réussie"},
        {"both channels fail", runResult(QStringLiteral("CHAMONIX-RESA : a; AVAILPRO : b; ")), true, 3,
         "Dernière mise à jour le 04/03/2030 à 10:00:00 : en échec (Chamonix-Resa, AvailPro)"},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        tray.runFinished(run.result);
        EXPECT_EQ(tray.failing(), run.failing);
        EXPECT_EQ(notified.size(), run.notifications);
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
    EXPECT_EQ(tray.failureText(), QStringLiteral("CHAMONIX-RESA : a; AVAILPRO : b"));
}

// An alert is seen: a notification naming the booking, type and night, the warning look (never
// the error look) and "surréservation" in the hint, for the rest of the day.
TEST(TrayStatusTest, AlertIsNotifiedAndGivesTheWarningLookForTheDay) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    QDateTime now(QDate(2030, 3, 4), QTime(10, 5));
    setClockForTesting([&now] { return now; });
    QSystemTrayIcon icon;
    TrayStatus tray(&icon);
    tray.setCaption(QStringLiteral("Velmora Tarvix"));
    QSignalSpy notified(&tray, &TrayStatus::notified);
    tray.runFinished(runResult({}));

    const QString line = QStringLiteral("AVAILPRO : surréservation : réservation A-1004, type DBL, nuit du "
                                        "14/03/2030 : 0 chambre(s) libre(s) pour 1 demandée(s).");
    tray.alertLogged(now, line);
    // The answer's end notifies, once.
    EXPECT_EQ(notified.size(), 0);
    tray.alertsRaised(1, line);
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified.last().at(0).toString(), QStringLiteral("Velmora Tarvix : surréservation"));
    EXPECT_EQ(
        notified.last().at(1).toString(),
        QStringLiteral("AvailPro : réservation A-1004, type DBL, nuit du 14/03/2030 : 0 chambre(s) libre(s) "
                       "pour 1 demandée(s)."));
    EXPECT_TRUE(tray.alerting());
    EXPECT_FALSE(tray.failing());
    EXPECT_TRUE(sameLook(icon.icon(), TrayIconFrames::warningIcon()));
    EXPECT_FALSE(sameLook(icon.icon(), TrayIconFrames::errorIcon()));
    EXPECT_EQ(icon.toolTip(),
              QStringLiteral("Velmora Tarvix\nDernière mise à jour le 04/03/2030 à 10:00:00 : "
                             "réussie\nAlerte de surréservation : AvailPro, réservation A-1004, type DBL, "
                             "nuit du 14/03/2030"));

    // A failure's look goes first; the alert's line stays in the hint.
    tray.runFinished(runResult(QStringLiteral("AVAILPRO : boom; ")));
    EXPECT_TRUE(sameLook(icon.icon(), TrayIconFrames::errorIcon()));
    EXPECT_TRUE(icon.toolTip().endsWith(
        QStringLiteral("\nAlerte de surréservation : AvailPro, réservation A-1004, type DBL, "
                       "nuit du 14/03/2030")));
    tray.runFinished(runResult({}));
    EXPECT_TRUE(sameLook(icon.icon(), TrayIconFrames::warningIcon()));

    // The next day the look is gone.
    now = now.addDays(1);
    tray.refresh();
    EXPECT_FALSE(tray.alerting());
    EXPECT_TRUE(sameLook(icon.icon(), TrayIconFrames::restingIcon()));
    EXPECT_FALSE(icon.toolTip().contains(QStringLiteral("urréservation")));
    setClockForTesting({});
}

// 8,000 alerts of one answer were 8,000 notifications: one per answer, naming the count.
TEST(TrayStatusTest, AnAnswerOfManyAlertsIsOneNotificationNamingTheCount) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    QSystemTrayIcon icon;
    TrayStatus tray(&icon);
    QSignalSpy notified(&tray, &TrayStatus::notified);
    const QString first = QStringLiteral("AVAILPRO : surréservation : réservation A-1, type DBL, nuit du "
                                         "14/03/2030 : 0 chambre(s) libre(s) pour 1 demandée(s).");
    for (int i = 0; i < 100; ++i)
        tray.alertLogged(QDateTime(QDate(2030, 3, 4), QTime(10, 5)), first);
    tray.alertsRaised(8000, first);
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
    setClockForTesting([] { return QDateTime(QDate(2030, 3, 4), QTime(10, 5)); });
    QSystemTrayIcon icon(TrayIconFrames::restingIcon());
    TrayStatus tray(&icon);
    tray.setCaption(QStringLiteral("Velmora Tarvix"));
    QSignalSpy notified(&tray, &TrayStatus::notified);
    SyncHealth health;
    ChannelHealth availPro;
    availPro.channel = AvailProId;
    availPro.name = "AvailPro";
    availPro.overbookingsToday = 2;
    health.channels = {availPro};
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
    QSignalSpy banners(&tray, &TrayStatus::failureChanged);

    SyncHealth good;
    ChannelHealth chamonixResa;
    chamonixResa.channel = ChamonixResaId;
    chamonixResa.name = "Chamonix-Resa";
    good.channels = {chamonixResa};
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
    tray.startFrom(health);
    EXPECT_TRUE(tray.failing());
    EXPECT_EQ(icon.toolTip(),
              QStringLiteral(
                  "Velmora Tarvix\nDernière mise à jour le 04/03/2030 à 08:16:02 : en échec (AvailPro)"));
    ASSERT_EQ(banners.size(), 1);
    EXPECT_EQ(banners.first().at(0).toDateTime(), QDateTime(QDate(2030, 3, 4), QTime(8, 16, 2)));
    EXPECT_EQ(banners.first().at(1).toString(), QStringLiteral("AVAILPRO : boom"));
    EXPECT_TRUE(notified.isEmpty());

    tray.runFinished(runResult({}));
    EXPECT_FALSE(tray.failing());
    ASSERT_EQ(banners.size(), 2);
    EXPECT_TRUE(banners.last().at(1).toString().isEmpty());
}

} // namespace
