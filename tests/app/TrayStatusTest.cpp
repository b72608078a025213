#include "app/window/TrayStatus.h"
#include "common/ChannelTable.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <functional>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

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
    QSystemTrayIcon icon;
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
        {"stopped", with(runResult(failure), [](auto &r) { r.outcome = RunOutcome::Stopped; }), true, 1,
         "Dernière mise à jour le 04/03/2030 à 10:00:00 : interrompue"},
        {"general failure", runResult(QStringLiteral("Base introuvable; ")), true, 1,
         "Dernière mise à jour le 04/03/2030 à 10:00:00 : en échec"},
        {"success", runResult({}), false, 1, "Dernière mise à jour le 04/03/2030 à 10:00:00 : réussie"},
        {"both channels fail", runResult(QStringLiteral("CHAMONIX-RESA : a; AVAILPRO : b; ")), true, 2,
         "Dernière mise à jour le 04/03/2030 à 10:00:00 : en échec (Chamonix-Resa, AvailPro)"},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        tray.runFinished(run.result);
        EXPECT_EQ(tray.failing(), run.failing);
        EXPECT_EQ(notified.size(), run.notifications);
        EXPECT_EQ(icon.toolTip(), run.hint ? QStringLiteral("Velmora Tarvix\n") + QString::fromUtf8(run.hint)
                                           : QStringLiteral("Velmora Tarvix"));
    }
    EXPECT_EQ(notified.last().at(1).toString(), QStringLiteral("CHAMONIX-RESA : a; AVAILPRO : b"));
    EXPECT_EQ(
        tray.failureBanner(),
        QStringLiteral("Échec de la mise à jour du 04/03/2030 à 10:00:00 : CHAMONIX-RESA : a; AVAILPRO : b"));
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
    EXPECT_EQ(banners.first().first().toString(),
              QStringLiteral("Échec de la mise à jour du 04/03/2030 à 08:16:02 : AVAILPRO : boom"));
    EXPECT_TRUE(notified.isEmpty());

    tray.runFinished(runResult({}));
    EXPECT_FALSE(tray.failing());
    ASSERT_EQ(banners.size(), 2);
    EXPECT_TRUE(banners.last().first().toString().isEmpty());
}

} // namespace
