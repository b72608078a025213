#include "app/StatusCommand.h"
#include "app/DataFolderLock.h"
#include "common/ChannelTable.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "log/RunHistory.h"
#include "log/SyncHealth.h"
#include "support/TestApplication.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The moment of every check below.
const QDateTime Now(QDate(2026, 12, 13), QTime(10, 15, 0));

QDateTime at(const char *text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// A channel block that started at `runStart` and ended at `end`.
RunRecord block(const char *runStart, const char *end, const QString &channel,
                RunOrigin origin = RunOrigin::Manual, BookingCounts counts = {}, const QString &error = {}) {
    RunRecord record;
    record.runStart = record.start = at(runStart);
    record.end = at(end);
    record.channel = channel;
    record.origin = origin;
    // What a block of that kind does when it goes through; a failed block did neither here.
    record.uploaded = error.isEmpty() && origin != RunOrigin::ReactivePull;
    record.downloaded = error.isEmpty() && origin != RunOrigin::ReactivePush;
    record.availabilitiesSent = record.uploaded ? 6 : 0;
    record.counts = counts;
    record.errorText = error;
    return record;
}

struct StatusCase {
    const char *name;
    QList<RunRecord> rows;
    QByteArray logFileContent; // instead of rows: the log file's bytes
    bool noDataFolder = false;
    int exitCode;
    const char *json;
};

QList<StatusCase> statusCases() {
    const QString failure =
        QStringLiteral("Connexion impossible à 127.0.0.1:18777 : le serveur ne répond pas.");
    return {
        {"fresh folder",
         {},
         {},
         false,
         2,
         R"({"state": "CRITICAL", "checkedAt": "2026-12-13T10:15:00", "channels": []})"},
        {"data folder not found",
         {},
         {},
         true,
         3,
         R"({"state": "UNKNOWN", "checkedAt": "2026-12-13T10:15:00", "channels": []})"},
        {"all good",
         {block("2026-12-13T09:00:00", "2026-12-13T09:00:02", ChamonixResaId, RunOrigin::Scheduled,
                {1, 0, 0, 0}),
          block("2026-12-13T09:00:00", "2026-12-13T09:00:04", AvailProId, RunOrigin::Scheduled, {1, 0, 0, 0}),
          block("2026-12-13T10:14:00", "2026-12-13T10:14:01", ChamonixResaId, RunOrigin::Manual),
          block("2026-12-13T10:14:00", "2026-12-13T10:14:03", AvailProId, RunOrigin::Manual, {1, 1, 0, 0})},
         {},
         false,
         0,
         R"({"state": "OK", "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "CHAMONIX-RESA", "name": "Chamonix-Resa", "lastUpload": "2026-12-13T10:14:01",
               "lastBookings": "2026-12-13T10:14:01", "lastError": null, "bookings24h": 1, "overbookings24h": 0},
              {"channel": "AVAILPRO", "name": "AvailPro", "lastUpload": "2026-12-13T10:14:03",
               "lastBookings": "2026-12-13T10:14:03", "lastError": null, "bookings24h": 3, "overbookings24h": 0}]})"},
        {"one channel failing",
         {block("2026-12-13T09:00:00", "2026-12-13T09:00:02", ChamonixResaId, RunOrigin::Scheduled),
          block("2026-12-13T09:00:00", "2026-12-13T09:00:05", AvailProId, RunOrigin::Scheduled, {2, 0, 0, 0}),
          block("2026-12-13T10:14:00", "2026-12-13T10:14:01", ChamonixResaId, RunOrigin::ReactivePull),
          block("2026-12-13T10:14:00", "2026-12-13T10:14:03", AvailProId, RunOrigin::ReactivePull, {},
                failure)},
         {},
         false,
         1,
         R"({"state": "WARNING", "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "CHAMONIX-RESA", "name": "Chamonix-Resa", "lastUpload": "2026-12-13T09:00:02",
               "lastBookings": "2026-12-13T10:14:01", "lastError": null, "bookings24h": 0, "overbookings24h": 0},
              {"channel": "AVAILPRO", "name": "AvailPro", "lastUpload": "2026-12-13T09:00:05",
               "lastBookings": "2026-12-13T09:00:05",
               "lastError": {"at": "2026-12-13T10:14:03",
                             "text": "Connexion impossible à 127.0.0.1:18777 : le serveur ne répond pas."},
               "bookings24h": 2, "overbookings24h": 0}]})"},
        {"stale at 25 hours",
         {block("2026-12-12T09:15:00", "2026-12-12T09:15:00", AvailProId, RunOrigin::Scheduled,
                {4, 0, 0, 1})},
         {},
         false,
         2,
         R"({"state": "CRITICAL", "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "lastUpload": "2026-12-12T09:15:00",
               "lastBookings": "2026-12-12T09:15:00", "lastError": null, "bookings24h": 0, "overbookings24h": 0}]})"},
        {"a simulation is no success",
         {block("2026-12-12T09:15:00", "2026-12-12T09:15:00", AvailProId, RunOrigin::Scheduled),
          block("2026-12-13T10:00:00", "2026-12-13T10:00:01", AvailProId, RunOrigin::Simulation)},
         {},
         false,
         2,
         R"({"state": "CRITICAL", "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "lastUpload": "2026-12-12T09:15:00",
               "lastBookings": "2026-12-12T09:15:00", "lastError": null, "bookings24h": 0, "overbookings24h": 0}]})"},
        {"an overbooking",
         {block("2026-12-13T10:14:00", "2026-12-13T10:14:02", AvailProId, RunOrigin::ReactivePull,
                {3, 0, 0, 1})},
         {},
         false,
         1,
         R"({"state": "WARNING", "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "lastUpload": null,
               "lastBookings": "2026-12-13T10:14:02", "lastError": null, "bookings24h": 3, "overbookings24h": 1}]})"},
        {"an unreadable history",
         {},
         QByteArray("This is not a database, only some text in its place.\n").repeated(100),
         false,
         3,
         R"({"state": "UNKNOWN", "checkedAt": "2026-12-13T10:15:00", "channels": []})"},
    };
}

class StatusCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        setClockForTesting([] { return Now; });
        folder = makeTempFolder();
    }
    void TearDown() override {
        setClockForTesting({});
        qunsetenv("VELMORA_DATA_DIR");
        resetDataFolderForTesting();
    }
    void useFolder(const QString &dataFolder) {
        qputenv("VELMORA_DATA_DIR", dataFolder.toUtf8());
        resetDataFolderForTesting();
    }
    // The history as the engine writes it, in the log file the default settings name.
    void write(const QList<RunRecord> &rows, const QString &logFile) {
        QDir().mkpath(QFileInfo(logFile).absolutePath());
        RunHistory history;
        history.open(logFile);
        for (const RunRecord &record : rows)
            history.append(record);
    }

    QString folder;
};

TEST_F(StatusCommandTest, ExitCodeAndJsonFollowTheHistory) {
    for (const StatusCase &c : statusCases()) {
        SCOPED_TRACE(c.name);
        folder = makeTempFolder();
        const QString logFile = folder + QStringLiteral("/Log/Log.db");
        if (!c.rows.isEmpty())
            write(c.rows, logFile);
        if (!c.logFileContent.isEmpty()) {
            QDir().mkpath(folder + QStringLiteral("/Log"));
            QFile file(logFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.logFileContent);
        }
        useFolder(c.noDataFolder ? folder + QStringLiteral("/missing") : folder);

        const StatusCommand::Outcome json = StatusCommand::check(true);
        EXPECT_EQ(json.exitCode, c.exitCode);
        QJsonParseError error;
        const QJsonDocument actual = QJsonDocument::fromJson(json.output.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.output.toStdString();
        const QJsonDocument expected = QJsonDocument::fromJson(QByteArray(c.json));
        ASSERT_TRUE(expected.isObject()) << "the case's own JSON";
        EXPECT_EQ(actual.object(), expected.object())
            << "actual:   " << json.output.toStdString() << "\nexpected: " << c.json;

        // The text says the same state first, as monitoring plugins do.
        const StatusCommand::Outcome text = StatusCommand::check(false);
        EXPECT_EQ(text.exitCode, c.exitCode);
        EXPECT_TRUE(text.output.startsWith(QStringLiteral("VELMORA ") +
                                           expected.object()[QStringLiteral("state")].toString() +
                                           QStringLiteral(" - ")))
            << text.output.toStdString();
    }
}

TEST_F(StatusCommandTest, TextReadsChannelByChannel) {
    write(
        {block("2026-12-13T09:00:00", "2026-12-13T09:00:02", ChamonixResaId, RunOrigin::Scheduled),
         block("2026-12-13T09:00:00", "2026-12-13T09:00:05", AvailProId, RunOrigin::Scheduled, {2, 1, 0, 1}),
         block("2026-12-13T10:00:00", "2026-12-13T10:00:01", AvailProId, RunOrigin::Simulation),
         block("2026-12-13T10:14:00", "2026-12-13T10:14:01", ChamonixResaId, RunOrigin::Manual),
         block("2026-12-13T10:14:00", "2026-12-13T10:14:03", AvailProId, RunOrigin::Manual, {},
               QStringLiteral("URL GetBooking non définie."))},
        folder + QStringLiteral("/Log/Log.db"));
    useFolder(folder);
    const StatusCommand::Outcome outcome = StatusCommand::check(false);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.output.toStdString(),
              "VELMORA WARNING - AvailPro : dernière mise à jour en échec; AvailPro : 1 alerte(s) de "
              "surréservation en 24 h\n"
              "Vérifié le 13/12/2026 10:15:00\n"
              "Chamonix-Resa (CHAMONIX-RESA) : OK\n"
              "  Dernier envoi des disponibilités : 13/12/2026 10:14:01\n"
              "  Dernière récupération des réservations : 13/12/2026 10:14:01\n"
              "  Dernière erreur : aucune\n"
              "  Réservations sur 24 h : 0, alertes de surréservation : 0\n"
              "AvailPro (AVAILPRO) : WARNING\n"
              "  Dernier envoi des disponibilités : 13/12/2026 09:00:05\n"
              "  Dernière récupération des réservations : 13/12/2026 09:00:05\n"
              "  Dernière erreur : 13/12/2026 10:14:03 : URL GetBooking non définie.\n"
              "  Réservations sur 24 h : 3, alertes de surréservation : 1\n"
              "  Dernière simulation : 13/12/2026 10:00:01\n");

    // A folder where the program never ran, and one that is not there.
    useFolder(makeTempFolder());
    EXPECT_EQ(StatusCommand::check(false).output.toStdString(),
              "VELMORA CRITICAL - aucune mise à jour enregistrée dans ce dossier de données\n"
              "Vérifié le 13/12/2026 10:15:00\n");
}

// The window shows today's bookings; monitoring looks at the last 24 hours.
TEST_F(StatusCommandTest, TodaysCountsBeginAtMidnight) {
    const QString logFile = folder + QStringLiteral("/Log/Log.db");
    write(
        {block("2026-12-12T20:00:00", "2026-12-12T20:00:02", AvailProId, RunOrigin::Scheduled, {2, 0, 0, 1}),
         block("2026-12-13T09:00:00", "2026-12-13T09:00:02", AvailProId, RunOrigin::Scheduled, {1, 0, 1, 0})},
        logFile);
    const SyncHealth health = evaluateSyncHealth(RunHistoryReader(logFile), Now);
    ASSERT_EQ(health.channels.size(), 1);
    EXPECT_EQ(health.channels[0].bookings24h, 4);
    EXPECT_EQ(health.channels[0].overbookings24h, 1);
    EXPECT_EQ(health.channels[0].bookingsToday, 2);
    EXPECT_EQ(health.channels[0].overbookingsToday, 0);
}

TEST_F(StatusCommandTest, LogFileIsTheOneTheSettingsName) {
    QFile settings(folder + QStringLiteral("/VelmoraTarvix.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[DataModule]\r\nLog_FileName=.\\Journal\\Velmora.mdb\r\n");
    settings.close();
    write({block("2026-12-13T10:14:00", "2026-12-13T10:14:01", AvailProId)},
          folder + QStringLiteral("/Journal/Velmora.db"));
    useFolder(folder);
    EXPECT_EQ(StatusCommand::check(true).exitCode, 0);
}

// The program itself: no lock taken, so it answers while a run holds the data folder.
TEST(StatusProgram, AnswersWhileARunHoldsTheDataFolder) {
    ensureApplication();
    const QString folder = createHotelDataFolder();
    DataFolderLock run(folder + QStringLiteral("/UpdateRun.lock"));
    ASSERT_TRUE(run.tryLock());
    ProgramResult result = runProgram(folder, {QStringLiteral("Status:json")});
    EXPECT_EQ(result.exitCode, 2) << result.standardError.toStdString();
    const QJsonObject state = QJsonDocument::fromJson(result.standardOutput.toUtf8()).object();
    EXPECT_EQ(state[QStringLiteral("state")].toString(), QStringLiteral("CRITICAL"))
        << result.standardOutput.toStdString();
    EXPECT_TRUE(state[QStringLiteral("channels")].toArray().isEmpty());
    // Neither the hotel database nor the log was opened: no log file appeared.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Log/Log.db")));

    result = runProgram(folder, {QStringLiteral("Status:xml")});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardError.toStdString(), "Format d'état inconnu : xml (Status ou Status:json)\n");
    EXPECT_EQ(result.standardOutput, QString());
}

} // namespace
