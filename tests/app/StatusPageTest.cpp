/*
 * Checks the status page widget against known data, and also the pure functions behind its failure
 * banner, its verdict line and its relative times. The fixture fixes the clock at 09:00 on a
 * Monday and builds the page on a directory path, so the page cannot read its history. Tests that
 * need a history write runs or alerts into a log file in that directory and rebuild the page on
 * it. Each page test finds widgets by object name, drives the page through its public calls, and
 * reads back text, colours and visibility. Colours are compared as #rrggbb names, so each level's
 * colour can be checked in the grid, the tables, the banner and the verdict.
 */
#include "app/window/StatusPage.h"
#include "app/window/FailureAdvice.h"
#include "app/window/WindowTimes.h"
#include "common/ChannelTable.h"
#include "common/Clock.h"
#include "log/OverbookingAlerts.h"
#include "log/RunHistory.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

using namespace velmora;

namespace {

// The page alone, fed known data; its history is a file that cannot be read. The widget
// application is made by the window tests' environment of this binary.
class StatusPageTest : public ::testing::Test {
protected:
    // A test elsewhere in this binary may have created a plain QCoreApplication; qobject_cast then
    // yields null, and widgets cannot be built, so the test is skipped rather than crashing.
    void SetUp() override {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            GTEST_SKIP() << "another test of this binary created a non-widget application first";
        // The clock is set before the page is built, so every "il y a …" and "dans …" the page
        // computes is measured from 09:00, e.g. 08:15:02 reads as 44 min ago.
        setClockForTesting([] { return QDateTime(QDate(2030, 3, 4), QTime(9, 0)); });
        // A folder where the log file should be.
        page = std::make_unique<StatusPage>(folder.path(), &update, &simulate, &stop);
    }
    // Drops the page first and then hands setClockForTesting an empty function, undoing the fixed
    // time set in SetUp for later tests of the binary.
    void TearDown() override {
        page.reset();
        setClockForTesting({});
    }
    // Looks a widget up by its object name. A missing child records a non-fatal failure and
    // returns null, so callers ASSERT on the result before dereferencing it.
    template <typename T> T *child(const char *name) const {
        T *found = page->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            ADD_FAILURE() << "no child named " << name;
        return found;
    }
    // The background of a cell as "#rrggbb", or "none".
    static QString background(const QTableWidgetItem *item) {
        // A cell the page never coloured keeps Qt::NoBrush and reads "none". Otherwise
        // QColor::name() gives a lowercase "#rrggbb" that can be compared with the literals below.
        return item->background().style() == Qt::NoBrush ? QStringLiteral("none")
                                                         : item->background().color().name();
    }

    // The temporary directory is deleted with the fixture. SetUp passes its path itself as the log
    // file, which is what makes the history unreadable.
    QTemporaryDir folder;
    // The three actions belong to the fixture and are passed to the page by pointer. Their own
    // texts are not all the captions their buttons show: only the stop button's caption matches
    // its action's text.
    QAction update{QStringLiteral("Mettre à jour")};
    QAction simulate{QStringLiteral("Simuler")};
    QAction stop{QStringLiteral("Stop !")};
    // Held by unique_ptr so a test can replace the page with one built on a real log file, after
    // writing that file.
    std::unique_ptr<StatusPage> page;
};

// Until an upload is shown, the grid stays hidden and the caption says nothing has been sent. Once
// one is shown, each room type becomes a row and each night from the clock's day becomes a column.
TEST_F(StatusPageTest, GridShowsTheCountsSentWithZeroRedOneOrangeAndTheBookingsHeldBack) {
    auto *grid = child<QTableWidget>("grdAvailability");
    auto *caption = child<QLabel>("labGrid");
    ASSERT_TRUE(grid && caption);
    EXPECT_EQ(caption->text(), QStringLiteral("Aucun envoi de disponibilités enregistré."));
    EXPECT_TRUE(grid->isHidden());

    const QDate monday(2030, 3, 4);
    SentAvailability sent;
    sent.channel = AvailProId;
    sent.at = QDateTime(monday, QTime(8, 59, 30));
    sent.roomTypeIndex = 2;
    // DBL covers three nights with counts 0, 1 and 5. STE has the first night and one night forty
    // days out, which falls outside the columns.
    sent.rows = {{monday, "DBL", 0},
                 {monday.addDays(1), "DBL", 1},
                 {monday.addDays(2), "DBL", 5},
                 {monday, "STE", 2},
                 {monday.addDays(40), "STE", 9}};
    // One held-back entry for STE on the first night, naming two bookings of 1 and 2 rooms. Only
    // that cell should get the mark and the tooltip.
    sent.heldBack = {{"STE", monday, {{"A-1001", "AvailPro", 1}, {"CR-58114", "Chamonix-Resa", 2}}}};
    page->showAvailability(sent);

    EXPECT_FALSE(grid->isHidden());
    EXPECT_EQ(caption->text(), QStringLiteral("Envoyé le 04/03/2030 à 08:59:30, colonne de type 2, après "
                                              "déduction des réservations en attente."));
    // Two rows, one per room type, in the order DBL then STE. Thirty columns whatever the data
    // spans, so the night forty days ahead is simply not drawn.
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_EQ(grid->columnCount(), 30);
    EXPECT_EQ(grid->verticalHeaderItem(0)->text(), QStringLiteral("DBL"));
    EXPECT_EQ(grid->verticalHeaderItem(1)->text(), QStringLiteral("STE"));
    // A column header shows the two-digit day of the month, and its tooltip shows the full night.
    // Column 29 is the first night plus 29 days: 4 March + 29 = 2 April.
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("04"));
    EXPECT_EQ(grid->horizontalHeaderItem(0)->toolTip(), QStringLiteral("Nuit du lundi 04/03/2030"));
    EXPECT_EQ(grid->horizontalHeaderItem(29)->text(), QStringLiteral("02"));
    EXPECT_EQ(grid->horizontalHeaderItem(29)->toolTip(), QStringLiteral("Nuit du mardi 02/04/2030"));
    // The month over the first night shown and over the first of the next month, nowhere else.
    for (int night = 0; night < grid->columnCount(); ++night) {
        // MonthRole is set on column 0 and on the column where the month changes. March has 31
        // days, so 4 + 28 = 32 lands on 1 April, column 28; every other column has an empty value.
        const QString month = grid->horizontalHeaderItem(night)->data(StatusPage::MonthRole).toString();
        EXPECT_EQ(month, night == 0    ? QStringLiteral("mars 2030")
                         : night == 28 ? QStringLiteral("avril 2030")
                                       : QString())
            << "night " << night;
    }
    // The legend is shown here because a held-back booking was deducted; the test checks only that
    // its text contains the held-back explanation.
    auto *legend = child<QLabel>("labGridLegend");
    ASSERT_TRUE(legend);
    EXPECT_FALSE(legend->isHidden());
    EXPECT_TRUE(legend->text().contains(QStringLiteral("<b>*</b> réservations en attente déduites")))
        << legend->text().toStdString();

    // Expected cells. A count of 0 is red, 1 is orange and 5 has no colour. A held-back cell gets
    // "*" after its count and a tooltip listing each booking with its rooms. A night absent from
    // the upload has no item at all.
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
        // held back: marked, the bookings in the tooltip
        {1, 0, "2*", "none",
         "Réservations en attente déduites :\nA-1001 (AvailPro), 1 chambre(s)\nCR-58114 (Chamonix-Resa), 2 "
         "chambre(s)"},
        {1, 1, nullptr, "", ""},
    };
    // SCOPED_TRACE tags every failure in this iteration with the row and night, because the same
    // checks run for each cell.
    for (const auto &c : cells) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << ", night " << c.night);
        const QTableWidgetItem *item = grid->item(c.row, c.night);
        if (!c.text) {
            // For a night the upload did not cover, the page must leave the item null rather than
            // create an empty one.
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QLatin1String(c.text));
        EXPECT_EQ(background(item), QLatin1String(c.colour));
        EXPECT_EQ(item->toolTip(), QString::fromUtf8(c.toolTip));
    }
}

// A cell names 20 bookings at most; the tooltip counts the others and their rooms, also once
// the upload has been kept in the history and read back.
TEST_F(StatusPageTest, GridTooltipCountsTheBookingsBeyondThoseNamed) {
    const QDate monday(2030, 3, 4);
    SentAvailability sent;
    sent.channel = AvailProId;
    sent.at = QDateTime(monday, QTime(8, 59, 30));
    sent.roomTypeIndex = 1;
    sent.rows = {{monday, "DBL", 0}};
    // The two numbers after the named booking are the bookings and rooms beyond those named. The
    // tooltip must print them as "et 19980 autre(s) réservation(s), 20013 chambre(s)".
    sent.heldBack = {{"DBL", monday, {{"A-1001", "AvailPro", 1}}, 19980, 20013}};
    // gridDocument turns the upload into what RunHistory::append stores, and
    // sentAvailabilityFromGrid reads it back. The tooltip is therefore checked on the form a
    // restarted page would load.
    const std::optional<SentAvailability> kept = sentAvailabilityFromGrid(AvailProId, gridDocument(sent));
    ASSERT_TRUE(kept);
    page->showAvailability(*kept);

    auto *grid = child<QTableWidget>("grdAvailability");
    ASSERT_TRUE(grid && grid->item(0, 0));
    EXPECT_EQ(grid->item(0, 0)->toolTip(),
              QStringLiteral("Réservations en attente déduites :\nA-1001 (AvailPro), 1 chambre(s)\n"
                             "et 19980 autre(s) réservation(s), 20013 chambre(s)"));
}

// Each channel keeps its last real upload and its last simulation as separate combo entries. The
// combo lists them in the channel table's order, not the order they arrived, and selects the one
// shown last.
TEST_F(StatusPageTest, GridKeepsEachChannelsUploadAndSimulationApartAndShowsTheLatest) {
    auto *channels = child<QComboBox>("cmbGridChannel");
    auto *grid = child<QTableWidget>("grdAvailability");
    auto *caption = child<QLabel>("labGrid");
    ASSERT_TRUE(channels && grid && caption);
    const QDate monday(2030, 3, 4);
    // Builds a one-row upload whose count marks which call it came from: 3, 4, 7 and later 5.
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
    page->showAvailability(sent(ChamonixResaId, false, 4));
    // The simulation arrives last, so it becomes the current entry: the grid shows 7 and the
    // caption says nothing was sent.
    page->showAvailability(sent(AvailProId, true, 7));
    QStringList entries;
    for (int i = 0; i < channels->count(); ++i)
        entries << channels->itemText(i);
    // In the channel table's order; the simulation, which came last, is shown as one.
    EXPECT_EQ(entries, (QStringList{"Chamonix-Resa", "AvailPro", "AvailPro (simulation)"}));
    EXPECT_EQ(channels->currentText(), QStringLiteral("AvailPro (simulation)"));
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("7"));
    EXPECT_EQ(caption->text(),
              QStringLiteral("Simulation du 04/03/2030 à 08:00:00, colonne de type 1 : rien n'a "
                             "été envoyé."));
    // Selecting another entry redraws the grid from that entry's own upload, here 4, without any
    // new showAvailability call.
    channels->setCurrentIndex(0);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("4"));

    // A real run after the simulation: the grid opens on its latest real upload.
    page->showAvailability(sent(AvailProId, false, 5));
    // The real upload of 5 replaces the earlier real one of 3 for that channel. It becomes current
    // even though a simulation entry exists, and the caption goes back to the "Envoyé … après
    // déduction" wording.
    EXPECT_EQ(channels->currentText(), QStringLiteral("AvailPro"));
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("5"));
    EXPECT_EQ(caption->text(), QStringLiteral("Envoyé le 04/03/2030 à 08:00:00, colonne de type 1, après "
                                              "déduction des réservations en attente."));
}

// The history keeps each channel's last real upload beside its row: a page made after a restart
// opens on the latest, with its months and held-back marks; a simulation since replaces nothing;
// the purge of the history takes it too.
TEST_F(StatusPageTest, GridOpensOnTheLastRealUploadTheHistoryKeeps) {
    // The same log file name is shared by the history written here and by the page rebuilt below.
    const QString logFile = folder.filePath(QStringLiteral("Log.db"));
    const QDate monday(2030, 3, 4);
    // Builds a run record and the grid document of its upload. The upload's time is the run's end,
    // runStart plus 30 s, so the 08:00 run is captioned 08:00:30. The extra STE row on 1 April
    // lands in column 28.
    const auto upload = [&](const QString &channel, const QTime &at, RunOrigin origin, int count) {
        RunRecord record;
        record.runStart = QDateTime(monday, at);
        record.channel = channel;
        record.origin = origin;
        record.start = record.end = record.runStart.addSecs(30);
        record.uploaded = true;
        SentAvailability sent;
        sent.channel = channel;
        sent.at = record.end;
        sent.simulation = origin == RunOrigin::Simulation;
        sent.roomTypeIndex = 2;
        sent.rows = {{monday, "DBL", count}, {monday, "STE", 2}, {QDate(2030, 4, 1), "STE", 9}};
        sent.heldBack = {{"STE", monday, {{"A-1001", "AvailPro", 1}}}};
        // Returns the record together with the document, so each append stores the run and its
        // grid side by side.
        return std::pair{record, gridDocument(sent)};
    };
    {
        // Scoped so the history object is gone before the page opens the same file.
        RunHistory history;
        history.open(logFile);
        // A scheduled run at 07:00, a manual one at 08:00 and a simulation at 08:30. Only the
        // first two are real uploads.
        for (const auto &[record, grid] : {upload(ChamonixResaId, QTime(7, 0), RunOrigin::Scheduled, 4),
                                           upload(AvailProId, QTime(8, 0), RunOrigin::Manual, 3),
                                           upload(AvailProId, QTime(8, 30), RunOrigin::Simulation, 7)})
            history.append(record, grid);
    }
    // Replaces the fixture's page with one that reads this file.
    page = std::make_unique<StatusPage>(logFile, &update, &simulate, &stop);
    auto *channels = child<QComboBox>("cmbGridChannel");
    auto *grid = child<QTableWidget>("grdAvailability");
    auto *caption = child<QLabel>("labGrid");
    auto *legend = child<QLabel>("labGridLegend");
    ASSERT_TRUE(channels && grid && caption && legend);
    QStringList entries;
    for (int i = 0; i < channels->count(); ++i)
        entries << channels->itemText(i);
    // The simulation read from the history makes no combo entry. The current entry is the latest
    // real upload, 08:00 over 07:00, not the 08:30 simulation.
    EXPECT_EQ(entries, (QStringList{"Chamonix-Resa", "AvailPro"}));
    EXPECT_EQ(channels->currentText(), QStringLiteral("AvailPro"));
    EXPECT_EQ(caption->text(), QStringLiteral("Envoyé le 04/03/2030 à 08:00:30, colonne de type 2, après "
                                              "déduction des réservations en attente."));
    ASSERT_FALSE(grid->isHidden());
    EXPECT_FALSE(legend->isHidden());
    ASSERT_EQ(grid->rowCount(), 2);
    // The grid restored from the history keeps the counts, the held-back "*" with its tooltip, and
    // the April night in column 28.
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("3"));
    EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("2*"));
    EXPECT_EQ(grid->item(1, 0)->toolTip(),
              QStringLiteral("Réservations en attente déduites :\nA-1001 (AvailPro), 1 chambre(s)"));
    EXPECT_EQ(grid->item(1, 28)->text(), QStringLiteral("9"));
    EXPECT_EQ(grid->horizontalHeaderItem(0)->data(StatusPage::MonthRole).toString(),
              QStringLiteral("mars 2030"));
    EXPECT_EQ(grid->horizontalHeaderItem(28)->data(StatusPage::MonthRole).toString(),
              QStringLiteral("avril 2030"));
    // The other channel's upload from the history is kept too and is shown when selected.
    channels->setCurrentIndex(0);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("4"));

    // What the program sends from now on is shown over the history's.
    SentAvailability later;
    // A newer upload for the channel whose history row is from 07:00.
    later.channel = ChamonixResaId;
    later.at = QDateTime(monday, QTime(8, 50));
    later.roomTypeIndex = 1;
    later.rows = {{monday, "DBL", 1}};
    page->showAvailability(later);
    // The session's upload must still be shown after refresh, rather than the older one kept in
    // the history.
    page->refresh();
    EXPECT_EQ(channels->currentText(), QStringLiteral("Chamonix-Resa"));
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("1"));

    // Purged with the history: the runs of 07:00 and 08:00 are older than a purge of 0 days at
    // 09:00.
    {
        RunHistory history;
        history.open(logFile);
        // purge(0) at the fixed 09:00 removes both stored runs and their grids, so a page rebuilt
        // on the file finds nothing to show.
        history.purge(0);
    }
    // A new page reads the purged file and falls back to the empty state, with the grid hidden.
    page = std::make_unique<StatusPage>(logFile, &update, &simulate, &stop);
    EXPECT_EQ(child<QLabel>("labGrid")->text(), QStringLiteral("Aucun envoi de disponibilités enregistré."));
    EXPECT_TRUE(child<QTableWidget>("grdAvailability")->isHidden());
}

// One row per ChannelHealth, with its text cells and one background for every cell of the row,
// chosen by the state. The state cell's tooltip carries the last error.
TEST_F(StatusPageTest, EachChannelRowTakesTheColourOfItsStateAndSaysHowLongAgo) {
    auto *table = child<QTableWidget>("grdChannels");
    ASSERT_TRUE(table);
    // The clock says 09:00:00.
    const QDateTime morning(QDate(2030, 3, 4), QTime(8, 15, 2));
    // The overall state here is not checked; only the per-channel rows are.
    SyncHealth health;
    health.state = HealthState::Critical;
    // The values are positional. Both times are 08:15:02, which is 44 min 58 s before the clock;
    // the page floors this to "il y a 44 min".
    ChannelHealth good{
        "CHAMONIX-RESA", "Chamonix-Resa", HealthState::Ok, morning, morning, {}, {}, false, 5, 0, {}, 3, 0};
    ChannelHealth alert = good;
    alert.channel = AvailProId;
    alert.name = "AvailPro";
    alert.state = HealthState::Warning;
    // Three days back is 72 h, past the 48 h where relative times switch to days, so it reads "il
    // y a 3 j".
    alert.lastBookings = morning.addDays(-3);
    alert.overbookings24h = 2;
    alert.overbookingsToday = 1;
    ChannelHealth failing = alert;
    failing.state = HealthState::Critical;
    // With no last upload the cell shows "—". The error one minute after the morning time,
    // 08:16:02, goes into the state tooltip.
    failing.lastUpload.reset();
    failing.lastErrorAt = morning.addSecs(60);
    failing.lastErrorText = "Connexion impossible à 127.0.0.1:18777 : le serveur ne répond pas.";
    failing.lastRunFailed = true;
    // Simulations only: the history calls it critical, the page does not.
    ChannelHealth simulated{
        "CHAMONIX-RESA", "Chamonix-Resa", HealthState::Critical, {}, {}, {}, {}, false, 0, 0, morning, 0, 0};
    // With no simulation either, the same grey row says "Jamais mis à jour".
    ChannelHealth never = simulated;
    never.lastSimulation.reset();
    // Failing in the reactive cycle: when it tries again.
    ChannelHealth retrying = failing;
    // A retry at 09:00:30 is shown to the minute, "prochaine tentative à 09:00", appended to the
    // state text.
    retrying.nextAttempt = QDateTime(QDate(2030, 3, 4), QTime(9, 0, 30));
    health.channels = {good, alert, failing, simulated, never, retrying};
    page->showHealth(health);

    ASSERT_EQ(table->rowCount(), 6);
    const struct {
        int row;
        QStringList texts;
        const char *colour;
        const char *stateTip;
    } rows[] = {
        {0,
         {"Chamonix-Resa", "Correct", "04/03/2030 08:15:02 (il y a 44 min)",
          "04/03/2030 08:15:02 (il y a 44 min)", "3", "0"},
         "#c8e6c9",
         ""},
        {1,
         {"AvailPro", "Avertissement", "04/03/2030 08:15:02 (il y a 44 min)",
          "01/03/2030 08:15:02 (il y a 3 j)", "3", "1"},
         "#ffcc80",
         ""},
        {2,
         {"AvailPro", "Critique", "—", "01/03/2030 08:15:02 (il y a 3 j)", "3", "1"},
         "#ef9a9a",
         "Dernière erreur le 04/03/2030 08:16:02 : Connexion impossible à 127.0.0.1:18777 : le serveur ne "
         "répond pas."},
        {3, {"Chamonix-Resa", "Simulation seulement", "—", "—", "0", "0"}, "#e0e0e0", ""},
        {4, {"Chamonix-Resa", "Jamais mis à jour", "—", "—", "0", "0"}, "#e0e0e0", ""},
        {5,
         {"AvailPro", "Critique, prochaine tentative à 09:00", "—", "01/03/2030 08:15:02 (il y a 3 j)", "3",
          "1"},
         "#ef9a9a",
         "Dernière erreur le 04/03/2030 08:16:02 : Connexion impossible à 127.0.0.1:18777 : le serveur ne "
         "répond pas."},
    };
    // Every column of a row must carry the row's colour. Only column 1, the state, is checked for
    // a tooltip.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        QStringList texts;
        for (int column = 0; column < table->columnCount(); ++column) {
            texts << table->item(r.row, column)->text();
            EXPECT_EQ(background(table->item(r.row, column)), QLatin1String(r.colour)) << "column " << column;
        }
        EXPECT_EQ(texts, r.texts);
        EXPECT_EQ(table->item(r.row, 1)->toolTip(), QString::fromUtf8(r.stateTip));
    }
}

// Each run becomes a row. Its error cell turns red only for a failure, a simulation gets blue and
// its own type text, and a stopped run is named as stopped with no red.
TEST_F(StatusPageTest, RunsListTheirBlocksWithTheErrorStandingOut) {
    auto *table = child<QTableWidget>("grdRuns");
    ASSERT_TRUE(table);
    const QDateTime start(QDate(2030, 3, 4), QTime(8, 0, 0));
    // Positional fields: both runs start at 08:00, and the first ends 2 s later, so its duration
    // reads "2 s".
    RunRecord good{
        start, ChamonixResaId, RunOrigin::Scheduled, start, start.addSecs(2), true, true, 12, {2, 1, 0, 0},
        {}};
    // Starts 2 s later and ends at 75 s, a run of 73 s, which reads "1 min 13 s". Its start column
    // shows 08:00:02, the record's own start rather than runStart.
    RunRecord failed{
        start, AvailProId, RunOrigin::Scheduled, start.addSecs(2), start.addSecs(75), false, false,
        0,     {},         "Erreur HTTP 500"};
    RunRecord simulation = good;
    simulation.origin = RunOrigin::Simulation;
    RunRecord stopped = good;
    stopped.stopped = true;
    page->showRuns({good, failed, simulation, stopped});

    ASSERT_EQ(table->rowCount(), 4);
    QStringList headings;
    for (int column = 0; column < table->columnCount(); ++column)
        headings << table->horizontalHeaderItem(column)->text();
    EXPECT_EQ(headings, (QStringList{"Début", "Durée", "Type", "Canal", "Envoyées", "Réservations", "Alertes",
                                     "Erreur"}));
    // The bookings column shows three counts as "2 / 1 / 0". Its header tooltip names them as
    // created, changed and cancelled.
    EXPECT_EQ(table->horizontalHeaderItem(5)->toolTip(), QStringLiteral("Créées / modifiées / annulées"));
    const auto rowTexts = [table](int row) {
        QStringList texts;
        for (int column = 0; column < table->columnCount(); ++column)
            texts << table->item(row, column)->text();
        return texts;
    };
    EXPECT_EQ(rowTexts(0), (QStringList{"04/03/2030 08:00:00", "2 s", "Programmée", "Chamonix-Resa", "12",
                                        "2 / 1 / 0", "0", ""}));
    // The failed run leaves the sent, bookings and alerts cells empty rather than showing zeros.
    EXPECT_EQ(rowTexts(1), (QStringList{"04/03/2030 08:00:02", "1 min 13 s", "Programmée", "AvailPro", "", "",
                                        "", "Erreur HTTP 500"}));
    // The duration cell's tooltip gives the end, 08:00:00 plus 75 s = 08:01:15.
    EXPECT_EQ(table->item(1, 1)->toolTip(), QStringLiteral("Fin : 04/03/2030 08:01:15"));
    EXPECT_EQ(background(table->item(0, 7)), QStringLiteral("none"));
    EXPECT_EQ(background(table->item(1, 7)), QStringLiteral("#ef9a9a"));
    // A simulation has a look of its own.
    EXPECT_EQ(rowTexts(2).at(2), QStringLiteral("Simulation"));
    // The simulation's blue is checked on the start column.
    EXPECT_EQ(background(table->item(2, 0)), QStringLiteral("#bbdefb"));
    // A stopped block is said so, without the failure's red.
    EXPECT_EQ(rowTexts(3).at(7), QStringLiteral("Interrompue (arrêt demandé)"));
    EXPECT_EQ(background(table->item(3, 7)), QStringLiteral("none"));
}

// A history that cannot be read is said on the page; the page goes on.
TEST_F(StatusPageTest, UnreadableHistoryIsSaidOnThePage) {
    // The fixture's page was built on a directory, so opening the history fails. The label must be
    // shown with the prefix and some reason after it; the reason's wording is not checked.
    auto *history = child<QLabel>("labHistory");
    ASSERT_TRUE(history);
    EXPECT_FALSE(history->isHidden());
    EXPECT_TRUE(history->text().startsWith(QStringLiteral("Historique indisponible : ")))
        << history->text().toStdString();
    EXPECT_GT(history->text().size(), QStringLiteral("Historique indisponible : ").size());
}

// Each button fires its action once per click and follows the action's enabled state both ways. A
// click on a disabled button must not fire the action.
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
        // The spy counts one trigger before the action is disabled. The count must still be 1
        // after the click on the disabled button.
        EXPECT_EQ(triggered.size(), 1);
        c.action->setEnabled(false);
        EXPECT_FALSE(button->isEnabled());
        button->click();
        EXPECT_EQ(triggered.size(), 1);
        c.action->setEnabled(true);
        EXPECT_TRUE(button->isEnabled());
    }
}

// Lines logged outside a run leave the idle text. During a run, the label shows the last logged
// line after "Mise à jour en cours…", and runFinished restores the idle text.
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

// The banner says what failed and what to try, in plain French; the run's own text is behind
// "Détails"; its colour is the level of the failing channel's row.
TEST_F(StatusPageTest, FailureBannerIsPlainFrenchWithTheDetailBehindAButton) {
    // The banner stays hidden until a failure is shown. Its technical detail lives in a separate
    // label that the Détails button reveals.
    auto *banner = child<QLabel>("labFailure");
    auto *details = child<QLabel>("labFailureDetails");
    auto *detailsButton = child<QPushButton>("btnFailureDetails");
    ASSERT_TRUE(banner && details && detailsButton);
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(detailsButton->text(), QStringLiteral("Détails"));
    const QString error = QStringLiteral(
        "AVAILPRO : Connexion impossible à 127.0.0.1:18082 : le serveur ne répond pas. Détail technique : "
        "Failed to connect to 127.0.0.1 port 18082 after 0 ms: Couldn't connect to server");
    // The next run must be known before the failure is shown, for the banner to end with "la
    // prochaine tentative aura lieu à 10:45".
    page->showNextRun(QDateTime(QDate(2030, 3, 4), QTime(10, 45)), true);
    page->showFailure(QDateTime(QDate(2030, 3, 4), QTime(8, 0)),
                      {{QStringLiteral("AvailPro"), FailureKind::Unreachable, error.mid(11)}});
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text(),
              QStringLiteral("Le serveur d'AvailPro ne répond pas. Vérifiez la connexion Internet "
                             "de l'hôtel ; la prochaine tentative aura lieu à 10:45."));
    // The English technical detail must not leak into the banner.
    EXPECT_FALSE(banner->text().contains(QStringLiteral("Failed")));
    EXPECT_TRUE(details->isHidden());
    detailsButton->click();
    EXPECT_FALSE(details->isHidden());
    EXPECT_EQ(details->text(),
              QStringLiteral("Échec de la mise à jour du 04/03/2030 08:00:00 :\nAvailPro : ") +
                  error.mid(11));

    // Rows and banner agree: a warning row, an orange banner; a critical row, a red one.
    auto *frame = child<QFrame>("frmFailure");
    ASSERT_TRUE(frame);
    ChannelHealth availPro;
    availPro.channel = AvailProId;
    availPro.name = QStringLiteral("AvailPro");
    availPro.lastUpload = QDateTime(QDate(2030, 3, 4), QTime(7, 0));
    availPro.lastRunFailed = true;
    // The frame's stylesheet takes the colour of the failing channel's row: orange for Warning and
    // red for Critical. Each showHealth call restyles it.
    for (const auto &[state, colour] :
         {std::pair{HealthState::Warning, "#ffcc80"}, std::pair{HealthState::Critical, "#ef9a9a"}}) {
        availPro.state = state;
        SyncHealth health;
        health.channels = {availPro};
        page->showHealth(health);
        EXPECT_TRUE(frame->styleSheet().contains(QLatin1String(colour))) << frame->styleSheet().toStdString();
    }

    // With no run planned, the advice is to start one.
    page->showNextRun(std::nullopt, false);
    EXPECT_EQ(banner->text(),
              QStringLiteral("Le serveur d'AvailPro ne répond pas. Vérifiez la connexion Internet "
                             "de l'hôtel. Relancez ensuite la mise à jour avec « Mettre à jour "
                             "maintenant »."));
    // An empty failure list hides the banner.
    page->showFailure({}, {});
    EXPECT_TRUE(banner->isHidden());
}

// The day's alerts, as the channel module keeps them beside the history, are listed and named by
// the verdict; the list comes forward when one is added.
TEST_F(StatusPageTest, AlertsOfTheDayAreListedAndNamedByTheVerdict) {
    // The alert log and the page share one file; alerts written before the page is built are read
    // by its constructor.
    const QString logFile = folder.filePath(QStringLiteral("Log.db"));
    OverbookingAlertLog alerts;
    alerts.open(logFile);
    const QDate night(2030, 3, 14);
    // Yesterday's is not of the day.
    alerts.append({QDateTime(QDate(2030, 3, 3), QTime(23, 0)), AvailProId, "A-0999", "DBL", night, 0, 1});
    alerts.append(
        {QDateTime(QDate(2030, 3, 4), QTime(8, 10)), ChamonixResaId, "CR-58114", "STE", night, 1, 2});
    page = std::make_unique<StatusPage>(logFile, &update, &simulate, &stop);
    auto *list = child<QTableWidget>("grdAlerts");
    auto *details = child<QTabWidget>("pgcStatus");
    auto *verdict = child<QLabel>("labVerdict");
    ASSERT_TRUE(list && details && verdict);
    // One row of the day. Its last two columns are the free rooms, 1, and the rooms requested, 2.
    ASSERT_EQ(list->rowCount(), 1);
    QStringList headings;
    QStringList texts;
    for (int column = 0; column < list->columnCount(); ++column) {
        headings << list->horizontalHeaderItem(column)->text();
        texts << list->item(0, column)->text();
    }
    EXPECT_EQ(headings,
              (QStringList{"Heure", "Canal", "Réservation", "Type", "Nuit", "Libres", "Demandées"}));
    EXPECT_EQ(texts, (QStringList{"04/03/2030 08:10:00", "Chamonix-Resa", "CR-58114", "STE", "14/03/2030",
                                  "1", "2"}));
    // The tab title counts the alerts. When there are any, the page brings the alerts tab forward.
    EXPECT_EQ(details->tabText(details->indexOf(list)), QStringLiteral("Alertes du jour (1)"));
    EXPECT_EQ(details->currentWidget(), list);
    EXPECT_EQ(verdict->text(),
              QStringLiteral("Surréservation : réservation CR-58114 (Chamonix-Resa), type STE, "
                             "nuit du 14/03/2030"));

    // The test moves away from the tab first, so bringing it back after the next alert is checked
    // rather than assumed.
    details->setCurrentIndex(0);
    alerts.append({QDateTime(QDate(2030, 3, 4), QTime(8, 50)), AvailProId, "A-1004", "DBL", night, 0, 1});
    // runFinished makes the page read the log again. The 08:50 alert comes first, the tab comes
    // forward again, and the verdict counts 2 alerts while naming the newest.
    page->runFinished();
    EXPECT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(0, 2)->text(), QStringLiteral("A-1004"));
    EXPECT_EQ(details->currentWidget(), list);
    EXPECT_EQ(verdict->text(),
              QStringLiteral("Surréservation : 2 alertes aujourd'hui, dont réservation A-1004 "
                             "(AvailPro), type DBL, nuit du 14/03/2030"));
    alerts.close();
}

// The advice is chosen by the failure's kind, whatever its text says.
TEST(FailureAdviceTest, EachKindOfFailureGetsItsWordsAndAdvice) {
    // failureAdvice is pure: failures, next run and now in, one banner sentence out. A next run on
    // the same day shows only its time, and one on another day adds the date.
    const QDateTime now(QDate(2030, 3, 4), QTime(9, 0));
    const QDateTime today(QDate(2030, 3, 4), QTime(10, 45));
    const QDateTime tomorrow(QDate(2030, 3, 5), QTime(6, 0));
    const QString chamonix = QStringLiteral("Chamonix-Resa");
    const QString availPro = QStringLiteral("AvailPro");
    // The texts are the technician's: a misleading one changes nothing.
    const QString text = QStringLiteral("HTTP 403 Connexion impossible");
    const struct {
        QList<ChannelFailure> failures;
        QDateTime next;
        const char *banner;
    } cases[] = {
        {{{chamonix, FailureKind::Timeout, text}},
         today,
         "Le serveur de Chamonix-Resa répond trop lentement. Vérifiez la connexion Internet de l'hôtel ; la "
         "prochaine tentative aura lieu à 10:45."},
        {{{availPro, FailureKind::Unreachable, text}},
         tomorrow,
         "Le serveur d'AvailPro ne répond pas. Vérifiez la connexion Internet de l'hôtel ; la prochaine "
         "tentative aura lieu le 05/03/2030 à 06:00."},
        {{{availPro, FailureKind::Tls, text}},
         today,
         "La connexion sécurisée avec AvailPro a échoué. Vérifiez la date et l'heure de l'ordinateur ; la "
         "prochaine tentative aura lieu à 10:45."},
        {{{availPro, FailureKind::Refused, QStringLiteral("Connexion impossible")}},
         today,
         "AvailPro refuse la demande de l'hôtel. Faites vérifier le compte de l'hôtel par votre prestataire "
         "; la prochaine tentative aura lieu à 10:45."},
        {{{chamonix, FailureKind::ServerError, text}},
         today,
         "Le serveur de Chamonix-Resa est en difficulté. Il se rétablit en général seul ; si cela dure, "
         "prévenez votre prestataire ; la prochaine tentative aura lieu à 10:45."},
        {{{availPro, FailureKind::Settings, text}},
         today,
         "Le compte de l'hôtel sur AvailPro est incomplet. Prévenez votre prestataire ; la prochaine "
         "tentative aura lieu à 10:45."},
        // Two channels, one piece of advice.
        {{{chamonix, FailureKind::Unreachable, text}, {availPro, FailureKind::Unreachable, text}},
         today,
         "Le serveur de Chamonix-Resa ne répond pas. Le serveur d'AvailPro ne répond pas. Vérifiez la "
         "connexion Internet de l'hôtel ; la prochaine tentative aura lieu à 10:45."},
        // The database fails every channel: said once.
        {{{chamonix, FailureKind::Database, text},
          {availPro, FailureKind::Database, text},
          {{}, FailureKind::Database, text}},
         today,
         "La base de données de l'hôtel ne répond pas. Vérifiez que le logiciel de l'hôtel fonctionne ; si "
         "cela dure, prévenez votre prestataire ; la prochaine tentative aura lieu à 10:45."},
        {{{availPro, FailureKind::Other, text}},
         today,
         "La mise à jour d'AvailPro a échoué. Si cela se répète, prévenez votre prestataire ; la prochaine "
         "tentative aura lieu à 10:45."},
        {{{{}, FailureKind::Other, text}},
         today,
         "La mise à jour a échoué. Si cela se répète, prévenez votre prestataire ; la prochaine tentative "
         "aura lieu à 10:45."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.banner);
        EXPECT_EQ(failureAdvice(c.failures, c.next, now), QString::fromUtf8(c.banner));
    }
}

// The one line at the top, in each state; the first that holds wins.
TEST_F(StatusPageTest, VerdictLineInEachState) {
    // statusVerdict picks one line and a level from the health, the day's alerts and now. Cases
    // are ordered so the first rule that holds is the one expected, e.g. a failure hides an alert.
    auto *verdict = child<QLabel>("labVerdict");
    ASSERT_TRUE(verdict);
    const QDateTime now(QDate(2030, 3, 4), QTime(9, 0));
    // A healthy channel uploaded and fetched 300 s before now. The variants below change one thing
    // each.
    const auto channel = [&](const QString &id, const QString &name) {
        ChannelHealth c;
        c.channel = id;
        c.name = name;
        c.lastUpload = now.addSecs(-300);
        c.lastBookings = now.addSecs(-300);
        return c;
    };
    const ChannelHealth chamonixResa = channel(ChamonixResaId, QStringLiteral("Chamonix-Resa"));
    const ChannelHealth availPro = channel(AvailProId, QStringLiteral("AvailPro"));
    ChannelHealth failing = availPro;
    failing.lastRunFailed = true;
    failing.state = HealthState::Warning;
    ChannelHealth failingLong = failing;
    failingLong.state = HealthState::Critical;
    ChannelHealth stale = availPro;
    stale.state = HealthState::Critical;
    // Critical with its last upload 3 h before now, so the verdict reads "dernier envoi il y a 3
    // h" in red.
    stale.lastUpload = now.addSecs(-3 * 3600);
    // The history's own counts of alerts: today's, and one of yesterday evening.
    ChannelHealth alerted = availPro;
    alerted.state = HealthState::Warning;
    alerted.overbookings24h = 2;
    alerted.overbookingsToday = 2;
    ChannelHealth alertedYesterday = alerted;
    alertedYesterday.overbookingsToday = 0;
    ChannelHealth simulated;
    simulated.channel = AvailProId;
    simulated.name = QStringLiteral("AvailPro");
    simulated.state = HealthState::Critical;
    simulated.lastSimulation = now.addSecs(-60);
    const AlertsOfTheDay none;
    // Fields in order: the count, the text of the last alert, and a string of channel names used
    // when there is no last text.
    const AlertsOfTheDay oneAlert{
        1, QStringLiteral("réservation A-1004 (AvailPro), type DBL, nuit du 14/03/2030"), {}};
    const AlertsOfTheDay threeAlerts{3, oneAlert.last, {}};
    const AlertsOfTheDay countOnly{2, {}, QStringLiteral("AvailPro")};
    const auto health = [](QList<ChannelHealth> channels) {
        SyncHealth h;
        h.channels = std::move(channels);
        return h;
    };
    // Each case gives the health, the alerts, the expected text and the colour that
    // StatusPage::levelColour gives for the returned level.
    const struct {
        const char *name;
        std::optional<SyncHealth> health;
        AlertsOfTheDay alerts;
        const char *text;
        const char *colour;
    } cases[] = {
        {"fresh", health({chamonixResa, availPro}), none, "Canaux à jour", "#c8e6c9"},
        {"one channel fresh", health({availPro}), none, "Canal à jour", "#c8e6c9"},
        {"failing", health({chamonixResa, failing}), none, "Canal en échec : AvailPro", "#ffcc80"},
        {"failing for long", health({chamonixResa, failingLong}), none, "Canal en échec : AvailPro",
         "#ef9a9a"},
        {"both failing",
         health({[&] {
                     // Only the name is changed and the channel id stays the same. The verdict
                     // lists both names, in the order given.
                     auto c = failing;
                     c.name = "Chamonix-Resa";
                     return c;
                 }(),
                 failing}),
         none, "Canaux en échec : Chamonix-Resa, AvailPro", "#ffcc80"},
        {"failure before alert", health({chamonixResa, failing}), oneAlert, "Canal en échec : AvailPro",
         "#ffcc80"},
        {"alert", health({chamonixResa, availPro}), oneAlert,
         "Surréservation : réservation A-1004 (AvailPro), type DBL, nuit du 14/03/2030", "#ffcc80"},
        {"alerts", health({chamonixResa, availPro}), threeAlerts,
         "Surréservation : 3 alertes aujourd'hui, dont réservation A-1004 (AvailPro), type DBL, nuit du "
         "14/03/2030",
         "#ffcc80"},
        {"alerts counted only", health({chamonixResa, availPro}), countOnly,
         "Surréservation : 2 alerte(s) aujourd'hui (AvailPro)", "#ffcc80"},
        {"alerts from the history's counts", health({chamonixResa, alerted}), none,
         "Surréservation : 2 alerte(s) aujourd'hui (AvailPro)", "#ffcc80"},
        {"yesterday's alert is no delay", health({chamonixResa, alertedYesterday}), none, "Canaux à jour",
         "#c8e6c9"},
        {"simulation on a fresh installation", health({simulated}), none,
         "Aucune disponibilité envoyée pour l'instant", "#e0e0e0"},
        {"nothing ran", health({}), none, "Aucune disponibilité envoyée pour l'instant", "#e0e0e0"},
        {"stale", health({chamonixResa, stale}), none,
         "Canal en retard : AvailPro (dernier envoi il y a 3 h)", "#ef9a9a"},
        {"one channel never really ran", health({chamonixResa, simulated}), none,
         "Canal en retard : AvailPro (dernier envoi : jamais)", "#ffcc80"},
        {"unreadable history", std::nullopt, none, "État inconnu : historique illisible", "#e0e0e0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StatusVerdict shown = statusVerdict(c.health, c.alerts, now);
        EXPECT_EQ(shown.text, QString::fromUtf8(c.text));
        EXPECT_EQ(StatusPage::levelColour(shown.level).name(), QLatin1String(c.colour));
    }
    // The page shows it, coloured.
    page->showHealth(health({chamonixResa, failing}));
    EXPECT_EQ(verdict->text(), QStringLiteral("Canal en échec : AvailPro"));
    EXPECT_TRUE(verdict->styleSheet().contains(QStringLiteral("#ffcc80")));
}

// A simulation and a stopped run say what they were once over; neither is a failure.
TEST_F(StatusPageTest, SimulationAndStoppedRunAreSaidAsSuch) {
    // Progress must tell a simulation and a stopped run from a failure. Neither shows the banner.
    auto *progress = child<QLabel>("labProgress");
    ASSERT_TRUE(progress);
    UpdateRunResult result;
    result.start = QDateTime(QDate(2030, 3, 4), QTime(8, 30));
    result.simulation = true;
    result.outcome = RunOutcome::Succeeded;
    // runStarted(true) marks a simulation, so the progress prefix becomes "Simulation en cours…".
    page->runStarted(true);
    page->logLine(QStringLiteral("Debut de la mise à jour"));
    EXPECT_EQ(progress->text(), QStringLiteral("Simulation en cours… Debut de la mise à jour"));
    // runEnded gives the run's result before runFinished, and the final text is built from that
    // result, not from the logged lines.
    page->runEnded(result);
    page->runFinished(false);
    EXPECT_EQ(progress->text(),
              QStringLiteral("Simulation du 04/03/2030 08:30:00 terminée : rien n'a été envoyé aux canaux."));

    result.simulation = false;
    result.outcome = RunOutcome::Stopped;
    // Even with error text, a Stopped outcome gives the "interrompue" line and leaves the failure
    // banner hidden.
    result.errorText = QStringLiteral("CHAMONIX-RESA : Transfert interrompu : arrêt du programme.; ");
    page->runStarted(false);
    page->runEnded(result);
    page->runFinished(false);
    EXPECT_EQ(progress->text(), QStringLiteral("Mise à jour du 04/03/2030 08:30:00 interrompue."));
    EXPECT_TRUE(child<QLabel>("labFailure")->isHidden());
}

TEST_F(StatusPageTest, NextRunIsShownWithHowSoon) {
    auto *next = child<QLabel>("labNextRun");
    ASSERT_TRUE(next);
    // 10:45 is 1 h 45 min after the clock's 09:00; the relative part floors it to "dans 1 h".
    page->showNextRun(QDateTime(QDate(2030, 3, 4), QTime(10, 45)), true);
    EXPECT_EQ(next->text(), QStringLiteral("Prochaine mise à jour : 04/03/2030 10:45:00 (dans 1 h)"));
    // With no next run, the enabled flag decides between "none planned" and "automatic runs off".
    page->showNextRun(std::nullopt, true);
    EXPECT_EQ(next->text(), QStringLiteral("Aucune mise à jour planifiée"));
    page->showNextRun(std::nullopt, false);
    EXPECT_EQ(next->text(), QStringLiteral("Mises à jour automatiques désactivées"));
}

// Relative times must stay French even when the default locale is US English, so the locale is
// switched for the test and put back at the end.
TEST(WindowTimesTest, RelativeTimesInFrenchWhateverTheLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 17, 59));
    const struct {
        qint64 secondsBefore;
        const char *text;
    } cases[] = {
        {0, "à l'instant"},        {59, "à l'instant"},  {60, "il y a 1 min"},
        {3599, "il y a 59 min"},   {3600, "il y a 1 h"}, {47 * 3600 + 3599, "il y a 47 h"},
        {48 * 3600, "il y a 2 j"}, {-180, "dans 3 min"}, {-7200, "dans 2 h"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(relativeTime(now.addSecs(-c.secondsBefore), now), QString::fromUtf8(c.text))
            << c.secondsBefore;
    // The absolute part uses dd/MM/yyyy HH:mm:ss: 180 s before 10:17:59 is 10:14:59.
    EXPECT_EQ(dateWithRelative(now.addSecs(-180), now), QStringLiteral("13/12/2026 10:14:59 (il y a 3 min)"));
    // A missing time is shown as a dash with no relative part.
    EXPECT_EQ(dateWithRelative(std::nullopt, now), QStringLiteral("—"));
    // EXPECT failures do not stop the test, so this line is reached even when a case fails.
    QLocale::setDefault(before);
}

} // namespace
