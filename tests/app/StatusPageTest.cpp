#include "app/window/StatusPage.h"
#include "common/ChannelTable.h"
#include "common/Clock.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The page alone, fed known data; its history is a file that cannot be read. The widget
// application is made by the window tests' environment of this binary.
class StatusPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            GTEST_SKIP() << "another test of this binary created a non-widget application first";
        setClockForTesting([] { return QDateTime(QDate(2030, 3, 4), QTime(9, 0)); });
        // A folder where the log file should be.
        page = std::make_unique<StatusPage>(folder.path(), &update, &simulate, &stop);
    }
    void TearDown() override {
        page.reset();
        setClockForTesting({});
    }
    template <typename T> T *child(const char *name) const {
        T *found = page->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            ADD_FAILURE() << "no child named " << name;
        return found;
    }
    // The background of a cell as "#rrggbb", or "none".
    static QString background(const QTableWidgetItem *item) {
        return item->background().style() == Qt::NoBrush ? QStringLiteral("none")
                                                         : item->background().color().name();
    }

    QTemporaryDir folder;
    QAction update{QStringLiteral("Mettre à jour")};
    QAction simulate{QStringLiteral("Simuler")};
    QAction stop{QStringLiteral("Stop !")};
    std::unique_ptr<StatusPage> page;
};

TEST_F(StatusPageTest, GridShowsTheCountsSentWithZeroRedOneOrangeAndTheBookingsHeldBack) {
    auto *grid = child<QTableWidget>("grdAvailability");
    auto *caption = child<QLabel>("labGrid");
    ASSERT_TRUE(grid && caption);
    EXPECT_EQ(caption->text(),
              QStringLiteral("Aucune disponibilité envoyée depuis le lancement du programme."));
    EXPECT_TRUE(grid->isHidden());

    const QDate monday(2030, 3, 4);
    SentAvailability sent;
    sent.channel = AvailProId;
    sent.at = QDateTime(monday, QTime(8, 59, 30));
    sent.roomTypeIndex = 2;
    sent.rows = {{monday, "DBL", 0},
                 {monday.addDays(1), "DBL", 1},
                 {monday.addDays(2), "DBL", 5},
                 {monday, "STE", 2},
                 {monday.addDays(40), "STE", 9}};
    sent.heldBack = {{"STE", monday, {{"A-1001", "AvailPro", 1}, {"CR-58114", "Chamonix-Resa", 2}}}};
    page->showAvailability(sent);

    EXPECT_FALSE(grid->isHidden());
    EXPECT_EQ(caption->text(), QStringLiteral("Envoyé le 04/03/2030 à 08:59:30, colonne de type 2, après "
                                              "déduction des réservations en attente."));
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_EQ(grid->columnCount(), 30);
    EXPECT_EQ(grid->verticalHeaderItem(0)->text(), QStringLiteral("DBL"));
    EXPECT_EQ(grid->verticalHeaderItem(1)->text(), QStringLiteral("STE"));
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("04"));
    EXPECT_EQ(grid->horizontalHeaderItem(0)->toolTip(), QStringLiteral("Nuit du lundi 04/03/2030"));
    EXPECT_EQ(grid->horizontalHeaderItem(29)->text(), QStringLiteral("02"));
    EXPECT_EQ(grid->horizontalHeaderItem(29)->toolTip(), QStringLiteral("Nuit du mardi 02/04/2030"));

    const struct {
        int row;
        int night;
        const char *text; // nullptr: an empty cell (a night the upload did not cover)
        const char *colour;
        const char *toolTip;
    } cells[] = {
        {0, 0, "0", "#ef9a9a", ""},
        {0, 1, "1", "#ffcc80", ""},
        {0, 2, "5", "none", ""},
        {0, 3, nullptr, "", ""},
        {1, 0, "2", "none",
         "Réservations en attente déduites :\nA-1001 (AvailPro), 1 chambre(s)\nCR-58114 (Chamonix-Resa), 2 "
         "chambre(s)"},
        {1, 1, nullptr, "", ""},
    };
    for (const auto &c : cells) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << ", night " << c.night);
        const QTableWidgetItem *item = grid->item(c.row, c.night);
        if (!c.text) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QLatin1String(c.text));
        EXPECT_EQ(background(item), QLatin1String(c.colour));
        EXPECT_EQ(item->toolTip(), QString::fromUtf8(c.toolTip));
    }
}

TEST_F(StatusPageTest, GridKeepsEachChannelsUploadAndSimulationApart) {
    auto *channels = child<QComboBox>("cmbGridChannel");
    auto *grid = child<QTableWidget>("grdAvailability");
    auto *caption = child<QLabel>("labGrid");
    ASSERT_TRUE(channels && grid && caption);
    const QDate monday(2030, 3, 4);
    const auto sent = [&](const QString &channel, bool simulation, int count) {
        SentAvailability s;
        s.channel = channel;
        s.at = QDateTime(monday, QTime(8, 0));
        s.simulation = simulation;
        s.roomTypeIndex = 1;
        s.rows = {{monday, "DBL", count}};
        return s;
    };
    page->showAvailability(sent(AvailProId, false, 3));
    page->showAvailability(sent(AvailProId, true, 7));
    page->showAvailability(sent(ChamonixResaId, false, 4));
    QStringList entries;
    for (int i = 0; i < channels->count(); ++i)
        entries << channels->itemText(i);
    // In the channel table's order; the first that came stays chosen.
    EXPECT_EQ(entries, (QStringList{"Chamonix-Resa", "AvailPro", "AvailPro (simulation)"}));
    EXPECT_EQ(channels->currentText(), QStringLiteral("AvailPro"));
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("3"));

    channels->setCurrentIndex(2);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("7"));
    EXPECT_EQ(caption->text(),
              QStringLiteral("Simulation du 04/03/2030 à 08:00:00, colonne de type 1 : rien n'a "
                             "été envoyé."));
    channels->setCurrentIndex(0);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("4"));
}

TEST_F(StatusPageTest, EachChannelRowTakesTheColourOfItsState) {
    auto *table = child<QTableWidget>("grdChannels");
    ASSERT_TRUE(table);
    const QDateTime morning(QDate(2030, 3, 4), QTime(8, 15, 2));
    SyncHealth health;
    health.state = HealthState::Critical;
    ChannelHealth good{
        "CHAMONIX-RESA", "Chamonix-Resa", HealthState::Ok, morning, morning, {}, {}, false, 5, 0, {}, 3, 0};
    ChannelHealth alert = good;
    alert.channel = AvailProId;
    alert.name = "AvailPro";
    alert.state = HealthState::Warning;
    alert.overbookings24h = 2;
    alert.overbookingsToday = 1;
    ChannelHealth failing = alert;
    failing.state = HealthState::Critical;
    failing.lastUpload.reset();
    failing.lastErrorAt = morning.addSecs(60);
    failing.lastErrorText = "Connexion impossible à 127.0.0.1:18777 : le serveur ne répond pas.";
    failing.lastRunFailed = true;
    health.channels = {good, alert, failing};
    page->showHealth(health);

    ASSERT_EQ(table->rowCount(), 3);
    const struct {
        int row;
        QStringList texts;
        const char *colour;
    } rows[] = {
        {0,
         {"Chamonix-Resa", "Correct", "04/03/2030 08:15:02", "04/03/2030 08:15:02", "—", "3", "0"},
         "#c8e6c9"},
        {1,
         {"AvailPro", "Avertissement", "04/03/2030 08:15:02", "04/03/2030 08:15:02", "—", "3", "1"},
         "#ffcc80"},
        {2,
         {"AvailPro", "Critique", "—", "04/03/2030 08:15:02",
          "04/03/2030 08:16:02 : Connexion impossible à 127.0.0.1:18777 : le serveur ne répond pas.", "3",
          "1"},
         "#ef9a9a"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        QStringList texts;
        for (int column = 0; column < table->columnCount(); ++column) {
            texts << table->item(r.row, column)->text();
            EXPECT_EQ(background(table->item(r.row, column)), QLatin1String(r.colour)) << "column " << column;
        }
        EXPECT_EQ(texts, r.texts);
    }
}

TEST_F(StatusPageTest, RunsListTheirBlocksWithTheErrorStandingOut) {
    auto *table = child<QTableWidget>("grdRuns");
    ASSERT_TRUE(table);
    const QDateTime start(QDate(2030, 3, 4), QTime(8, 0, 0));
    RunRecord good{
        start, ChamonixResaId, RunOrigin::Scheduled, start, start.addSecs(2), true, true, 12, {2, 1, 0, 0},
        {}};
    RunRecord failed{
        start, AvailProId, RunOrigin::Scheduled, start.addSecs(2), start.addSecs(3), false, false,
        0,     {},         "Erreur HTTP 500"};
    page->showRuns({good, failed});

    ASSERT_EQ(table->rowCount(), 2);
    QStringList headings;
    for (int column = 0; column < table->columnCount(); ++column)
        headings << table->horizontalHeaderItem(column)->text();
    EXPECT_EQ(headings, (QStringList{"Début", "Fin", "Type", "Canal", "Disponibilités",
                                     "Créées/modifiées/annulées", "Alertes", "Erreur"}));
    const auto rowTexts = [table](int row) {
        QStringList texts;
        for (int column = 0; column < table->columnCount(); ++column)
            texts << table->item(row, column)->text();
        return texts;
    };
    EXPECT_EQ(rowTexts(0), (QStringList{"04/03/2030 08:00:00", "04/03/2030 08:00:02", "Programmée",
                                        "Chamonix-Resa", "12", "2 / 1 / 0", "0", ""}));
    EXPECT_EQ(rowTexts(1), (QStringList{"04/03/2030 08:00:02", "04/03/2030 08:00:03", "Programmée",
                                        "AvailPro", "", "", "", "Erreur HTTP 500"}));
    EXPECT_EQ(background(table->item(0, 7)), QStringLiteral("none"));
    EXPECT_EQ(background(table->item(1, 7)), QStringLiteral("#ef9a9a"));
}

// A history that cannot be read is said on the page; the page goes on.
TEST_F(StatusPageTest, UnreadableHistoryIsSaidOnThePage) {
    auto *history = child<QLabel>("labHistory");
    ASSERT_TRUE(history);
    EXPECT_FALSE(history->isHidden());
    EXPECT_TRUE(history->text().startsWith(QStringLiteral("Historique indisponible : ")))
        << history->text().toStdString();
    EXPECT_GT(history->text().size(), QStringLiteral("Historique indisponible : ").size());
}

TEST_F(StatusPageTest, CommandsAreTheActionsAndFollowTheirEnabledState) {
    const struct {
        const char *button;
        const char *caption;
        QAction *action;
    } commands[] = {
        {"btnUpdateNow", "Mettre à jour maintenant", &update},
        {"btnSimulate", "Simulation", &simulate},
        {"btnStop", "Stop !", &stop},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.button);
        auto *button = child<QPushButton>(c.button);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.caption));
        QSignalSpy triggered(c.action, &QAction::triggered);
        button->click();
        EXPECT_EQ(triggered.size(), 1);
        c.action->setEnabled(false);
        EXPECT_FALSE(button->isEnabled());
        button->click();
        EXPECT_EQ(triggered.size(), 1);
        c.action->setEnabled(true);
        EXPECT_TRUE(button->isEnabled());
    }
}

TEST_F(StatusPageTest, ProgressNamesTheStepDuringARunOnly) {
    auto *progress = child<QLabel>("labProgress");
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->text(), QStringLiteral("Aucune mise à jour en cours."));
    page->logLine(QStringLiteral("Mises à jour automatiques activées"));
    EXPECT_EQ(progress->text(), QStringLiteral("Aucune mise à jour en cours."));
    page->runStarted();
    page->logLine(QStringLiteral("AVAILPRO : envoi des disponibilités en cours..."));
    EXPECT_EQ(progress->text(),
              QStringLiteral("Mise à jour en cours… AVAILPRO : envoi des disponibilités en cours..."));
    page->runFinished();
    EXPECT_EQ(progress->text(), QStringLiteral("Aucune mise à jour en cours."));
}

TEST_F(StatusPageTest, FailureBannerShowsUntilCleared) {
    auto *banner = child<QLabel>("labFailure");
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isHidden());
    page->showFailure(QStringLiteral("Échec de la mise à jour du 04/03/2030 à 08:00:00 : AVAILPRO : boom"));
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text(),
              QStringLiteral("Échec de la mise à jour du 04/03/2030 à 08:00:00 : AVAILPRO : boom"));
    page->showFailure({});
    EXPECT_TRUE(banner->isHidden());
}

} // namespace
