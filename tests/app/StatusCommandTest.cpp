/*
 * Tests the Status command, which reads a data folder's run history and gives one state (OK,
 * WARNING, CRITICAL or UNKNOWN, with exit codes 0 to 3). The first line holds the state, the
 * reasons and performance data after a "|", followed by a text per channel or by a JSON document.
 * Helpers write RunRecord rows through RunHistory into the log file, and the fixture points
 * VELMORA_DATA_DIR at the folder with the clock fixed at Now, so every age is exact. Table-driven
 * cases cover each state. Further tests cover limit parsing, which channels are judged, unusual
 * log files, time zones, and the program run under other accounts and with server texts holding
 * line breaks and "|".
 */
#include "ShellTestSetup.h"

#include "app/DataFolderLock.h"
#include "app/StatusCommand.h"
#include "common/ChannelTable.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "log/OperationLog.h"
#include "log/RunHistory.h"
#include "log/SyncHealth.h"
#include "support/TestApplication.h"
#include "support/TestProgram.h"
#include "support/TimeZone.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The moment of every check below.
const QDateTime Now(QDate(2026, 12, 13), QTime(10, 15, 0));

// The text has no zone, so the result is a local time. The fixed clock and the expected ages are
// all in that same local time.
QDateTime at(const char *text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// A channel block that started at `runStart` and ended at `end`.
RunRecord block(const char *runStart, const char *end, const QString &channel,
                RunOrigin origin = RunOrigin::Manual, BookingCounts counts = {}, const QString &error = {}) {
    RunRecord record;
    // A block starts with its run, so runStart and start share one moment. The end is what every
    // age below is measured from.
    record.runStart = record.start = at(runStart);
    record.end = at(end);
    record.channel = channel;
    record.origin = origin;
    // What a block of that kind does when it goes through; a failed block did neither here.
    record.uploaded = error.isEmpty() && origin != RunOrigin::ReactivePull;
    record.downloaded = error.isEmpty() && origin != RunOrigin::ReactivePush;
    // A fixed count when something was uploaded, 0 otherwise.
    record.availabilitiesSent = record.uploaded ? 6 : 0;
    record.counts = counts;
    record.errorText = error;
    return record;
}

// A block whose download went through and whose upload failed.
RunRecord uploadFailed(const char *runStart, const char *end) {
    RunRecord record =
        block(runStart, end, AvailProId, RunOrigin::Scheduled, {}, "HTTP/1.1 500 Internal Server Error");
    // block() clears downloaded on an error, so it is set back here: the download happened and
    // only the upload failed.
    record.downloaded = true;
    return record;
}

// A block that downloaded, then found nothing new to send.
RunRecord upToDate(const char *runStart, const char *end) {
    RunRecord record = block(runStart, end, AvailProId, RunOrigin::Scheduled);
    // No upload, but marked up to date. The cases show the upload age measured from this block's
    // end: a block ending at 10:00:02 gives 898 s at 10:15:00, although lastUpload stays the
    // earlier real upload.
    record.uploaded = false;
    record.upToDate = true;
    return record;
}

// A block that downloaded, then was stopped ("Stop !", a service stop).
RunRecord stopped(const char *runStart, const char *end) {
    RunRecord record = block(runStart, end, AvailProId, RunOrigin::Manual);
    // The stop replaces the upload, and no error text is set, so the block is neither a success
    // nor a failure for the state.
    record.uploaded = false;
    record.stopped = true;
    return record;
}

// AvailPro's performance data: upload age, download age (limits 30 min and 2 h), 24-hour counts.
std::string availProData(const char *uploadAge, const char *bookingsAge, int bookings, int alerts) {
    // Performance data in the order Status writes it. Each age is followed by its warning and
    // critical limits in seconds, then come the 24-hour booking count and the alert count, whose
    // warning limit is 0, so one alert already passes it. An age is "<n>s", or "U" when the thing
    // was never done.
    return QStringLiteral(" | availpro_upload_age=%1;1800;7200 availpro_bookings_age=%2;1800;7200 "
                          "availpro_bookings_24h=%3 availpro_alerts_24h=%4;0")
        .arg(QLatin1String(uploadAge), QLatin1String(bookingsAge))
        .arg(bookings)
        .arg(alerts)
        .toStdString();
}

// One row of the state table, run once with text output and once with JSON output, both expected
// to give the same exit code.
struct StatusCase {
    const char *name;
    QList<RunRecord> rows;
    // Only one of rows and logFileContent is used by a case. When both are empty, no log file is
    // written at all.
    QByteArray logFileContent; // instead of rows: the log file's bytes
    // When true, VELMORA_DATA_DIR points at a subfolder that does not exist.
    bool noDataFolder;
    // An empty format uses the default limits. The JSON run appends ",json", or uses "json" alone.
    const char *format; // after "Status:", beside "json"
    int exitCode;
    // Compared with the first line of the text output only.
    std::string firstLine; // "@" stands for the case's data folder
    // Parsed and compared as an object, so key order and spacing in the table don't matter.
    const char *json;
};

// Checked at 10:15:00, limits 30 min and 2 h unless the case gives others.
QList<StatusCase> statusCases() {
    // Ages are Now minus a block's end. An end at 09:45:00 gives 1800 s, still OK because a limit
    // must be exceeded. An end at 09:44:59 gives 1801 s, WARNING, and 08:14:59 gives 7201 s,
    // CRITICAL. Failing since is the end of the first failed block in a row, 08:00:01, which gives
    // 2 h 14 min 59 s, past critical. Counts add created, modified and cancelled, so {3, 0, 0, 1}
    // gives 3 bookings and 1 alert. The later block ending 09:50:00 still gives the 1500 s upload
    // age, so the rows' append order doesn't decide.
    return {
        {"never uploaded: the downloads alone",
         {block("2026-12-13T10:14:00", "2026-12-13T10:14:03", AvailProId, RunOrigin::ReactivePull)},
         {},
         false,
         "",
         2,
         "VELMORA CRITICAL - AvailPro : disponibilités jamais envoyées" + availProData("U", "57s", 0, 0),
         R"json({"state": "CRITICAL", "reason": "AvailPro : disponibilités jamais envoyées",
             "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "CRITICAL", "lastUpload": null, "upToDate": null,
               "lastBookings": "2026-12-13T10:14:03", "lastError": null, "failingSince": null, "lastStop": null,
               "bookings24h": 0, "overbookings24h": 0}]})json"},
        {"never uploaded: simulations only",
         {block("2026-12-13T10:00:00", "2026-12-13T10:00:01", AvailProId, RunOrigin::Simulation)},
         {},
         false,
         "",
         2,
         "VELMORA CRITICAL - AvailPro : disponibilités jamais envoyées; AvailPro : réservations jamais "
         "récupérées" +
             availProData("U", "U", 0, 0),
         R"json({"state": "CRITICAL", "reason": "AvailPro : disponibilités jamais envoyées; AvailPro : réservations jamais récupérées",
             "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "CRITICAL", "lastUpload": null, "upToDate": null,
               "lastBookings": null, "lastError": null, "failingSince": null, "lastStop": null,
               "bookings24h": 0, "overbookings24h": 0}]})json"},
        {"fresh, 30 minutes old to the second",
         {block("2026-12-13T09:44:00", "2026-12-13T09:45:00", AvailProId, RunOrigin::Scheduled,
                {1, 0, 0, 0})},
         {},
         false,
         "",
         0,
         "VELMORA OK - 1 canal à jour" + availProData("1800s", "1800s", 1, 0),
         R"json({"state": "OK", "reason": "1 canal à jour", "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "OK", "lastUpload": "2026-12-13T09:45:00",
               "upToDate": null, "lastBookings": "2026-12-13T09:45:00", "lastError": null, "failingSince": null,
               "lastStop": null, "bookings24h": 1, "overbookings24h": 0}]})json"},
        {"fresh: nothing new to send since the last upload",
         {block("2026-12-13T06:00:00", "2026-12-13T06:00:05", AvailProId, RunOrigin::Scheduled),
          upToDate("2026-12-13T10:00:00", "2026-12-13T10:00:02")},
         {},
         false,
         "",
         0,
         "VELMORA OK - 1 canal à jour" + availProData("898s", "898s", 0, 0),
         R"json({"state": "OK", "reason": "1 canal à jour", "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "OK", "lastUpload": "2026-12-13T06:00:05",
               "upToDate": "2026-12-13T10:00:02", "lastBookings": "2026-12-13T10:00:02", "lastError": null,
               "failingSince": null, "lastStop": null, "bookings24h": 0, "overbookings24h": 0}]})json"},
        {"stale past the warning limit",
         {block("2026-12-13T09:44:00", "2026-12-13T09:44:59", AvailProId, RunOrigin::Scheduled)},
         {},
         false,
         "",
         1,
         "VELMORA WARNING - AvailPro : disponibilités envoyées il y a 30 min 1 s; AvailPro : réservations "
         "récupérées il y a 30 min 1 s" +
             availProData("1801s", "1801s", 0, 0),
         R"json({"state": "WARNING",
             "reason": "AvailPro : disponibilités envoyées il y a 30 min 1 s; AvailPro : réservations récupérées il y a 30 min 1 s",
             "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "WARNING", "lastUpload": "2026-12-13T09:44:59",
               "upToDate": null, "lastBookings": "2026-12-13T09:44:59", "lastError": null, "failingSince": null,
               "lastStop": null, "bookings24h": 0, "overbookings24h": 0}]})json"},
        {"stale past the critical limit",
         {block("2026-12-13T08:14:00", "2026-12-13T08:14:59", AvailProId, RunOrigin::Scheduled)},
         {},
         false,
         "",
         2,
         "VELMORA CRITICAL - AvailPro : disponibilités envoyées il y a 2 h 1 s; AvailPro : réservations "
         "récupérées il y a 2 h 1 s" +
             availProData("7201s", "7201s", 0, 0),
         R"json({"state": "CRITICAL",
             "reason": "AvailPro : disponibilités envoyées il y a 2 h 1 s; AvailPro : réservations récupérées il y a 2 h 1 s",
             "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "CRITICAL", "lastUpload": "2026-12-13T08:14:59",
               "upToDate": null, "lastBookings": "2026-12-13T08:14:59", "lastError": null, "failingSince": null,
               "lastStop": null, "bookings24h": 0, "overbookings24h": 0}]})json"},
        {"limits of the command line: 10 minutes and 30 minutes",
         {block("2026-12-13T09:44:00", "2026-12-13T09:44:59", AvailProId, RunOrigin::Scheduled)},
         {},
         false,
         "Warning=10m,critical=1800s",
         2,
         "VELMORA CRITICAL - AvailPro : disponibilités envoyées il y a 30 min 1 s; AvailPro : réservations "
         "récupérées il y a 30 min 1 s | availpro_upload_age=1801s;600;1800 "
         "availpro_bookings_age=1801s;600;1800 "
         "availpro_bookings_24h=0 availpro_alerts_24h=0;0",
         R"json({"state": "CRITICAL",
             "reason": "AvailPro : disponibilités envoyées il y a 30 min 1 s; AvailPro : réservations récupérées il y a 30 min 1 s",
             "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "CRITICAL", "lastUpload": "2026-12-13T09:44:59",
               "upToDate": null, "lastBookings": "2026-12-13T09:44:59", "lastError": null, "failingSince": null,
               "lastStop": null, "bookings24h": 0, "overbookings24h": 0}]})json"},
        {"failing for a minute",
         {block("2026-12-13T10:00:00", "2026-12-13T10:00:02", AvailProId, RunOrigin::Scheduled),
          uploadFailed("2026-12-13T10:14:00", "2026-12-13T10:14:03")},
         {},
         false,
         "",
         1,
         "VELMORA WARNING - AvailPro : dernière mise à jour en échec" + availProData("898s", "57s", 0, 0),
         R"json({"state": "WARNING", "reason": "AvailPro : dernière mise à jour en échec",
             "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "WARNING", "lastUpload": "2026-12-13T10:00:02",
               "upToDate": null, "lastBookings": "2026-12-13T10:14:03",
               "lastError": {"at": "2026-12-13T10:14:03", "text": "HTTP/1.1 500 Internal Server Error"},
               "failingSince": "2026-12-13T10:14:03", "lastStop": null, "bookings24h": 0, "overbookings24h": 0}]})json"},
        {"failing past the critical limit, the downloads going through",
         {block("2026-12-13T07:00:00", "2026-12-13T07:00:02", AvailProId, RunOrigin::Scheduled),
          uploadFailed("2026-12-13T08:00:00", "2026-12-13T08:00:01"),
          uploadFailed("2026-12-13T10:14:00", "2026-12-13T10:14:03")},
         {},
         false,
         "",
         2,
         "VELMORA CRITICAL - AvailPro : disponibilités envoyées il y a 3 h 14 min 58 s; AvailPro : en échec "
         "depuis 2 h 14 min 59 s" +
             availProData("11698s", "57s", 0, 0),
         R"json({"state": "CRITICAL",
             "reason": "AvailPro : disponibilités envoyées il y a 3 h 14 min 58 s; AvailPro : en échec depuis 2 h 14 min 59 s",
             "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "CRITICAL", "lastUpload": "2026-12-13T07:00:02",
               "upToDate": null, "lastBookings": "2026-12-13T10:14:03",
               "lastError": {"at": "2026-12-13T10:14:03", "text": "HTTP/1.1 500 Internal Server Error"},
               "failingSince": "2026-12-13T08:00:01", "lastStop": null, "bookings24h": 0, "overbookings24h": 0}]})json"},
        {"stopped: neither success nor failure",
         {block("2026-12-13T10:00:00", "2026-12-13T10:00:02", AvailProId, RunOrigin::Scheduled),
          stopped("2026-12-13T10:14:00", "2026-12-13T10:14:03")},
         {},
         false,
         "",
         0,
         "VELMORA OK - 1 canal à jour" + availProData("898s", "57s", 0, 0),
         R"json({"state": "OK", "reason": "1 canal à jour", "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "OK", "lastUpload": "2026-12-13T10:00:02",
               "upToDate": null, "lastBookings": "2026-12-13T10:14:03", "lastError": null, "failingSince": null,
               "lastStop": "2026-12-13T10:14:03", "bookings24h": 0, "overbookings24h": 0}]})json"},
        {"stopped after a failure: still failing",
         {uploadFailed("2026-12-13T10:00:00", "2026-12-13T10:00:02"),
          stopped("2026-12-13T10:14:00", "2026-12-13T10:14:03"),
          block("2026-12-13T09:00:00", "2026-12-13T09:50:00", AvailProId, RunOrigin::Scheduled)},
         {},
         false,
         "",
         1,
         "VELMORA WARNING - AvailPro : dernière mise à jour en échec" + availProData("1500s", "57s", 0, 0),
         R"json({"state": "WARNING", "reason": "AvailPro : dernière mise à jour en échec",
             "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "WARNING", "lastUpload": "2026-12-13T09:50:00",
               "upToDate": null, "lastBookings": "2026-12-13T10:14:03",
               "lastError": {"at": "2026-12-13T10:00:02", "text": "HTTP/1.1 500 Internal Server Error"},
               "failingSince": "2026-12-13T10:00:02", "lastStop": "2026-12-13T10:14:03",
               "bookings24h": 0, "overbookings24h": 0}]})json"},
        {"an overbooking alert",
         {block("2026-12-13T10:00:00", "2026-12-13T10:00:02", AvailProId, RunOrigin::Scheduled),
          block("2026-12-13T10:14:00", "2026-12-13T10:14:02", AvailProId, RunOrigin::ReactivePull,
                {3, 0, 0, 1})},
         {},
         false,
         "",
         1,
         "VELMORA WARNING - AvailPro : 1 alerte(s) de surréservation en 24 h" +
             availProData("898s", "58s", 3, 1),
         R"json({"state": "WARNING", "reason": "AvailPro : 1 alerte(s) de surréservation en 24 h",
             "checkedAt": "2026-12-13T10:15:00", "channels": [
              {"channel": "AVAILPRO", "name": "AvailPro", "state": "WARNING", "lastUpload": "2026-12-13T10:00:02",
               "upToDate": null, "lastBookings": "2026-12-13T10:14:02", "lastError": null, "failingSince": null,
               "lastStop": null, "bookings24h": 3, "overbookings24h": 1}]})json"},
        {"no history in the data folder",
         {},
         {},
         false,
         "",
         2,
         "VELMORA CRITICAL - aucune mise à jour encore (@/Log/Log.db)",
         R"json({"state": "CRITICAL", "reason": "aucune mise à jour encore (@/Log/Log.db)",
             "checkedAt": "2026-12-13T10:15:00", "channels": []})json"},
        {"an unreadable history",
         {},
         QByteArray("This is not a database, only some text in its place.\n").repeated(100),
         false,
         "",
         3,
         "VELMORA UNKNOWN - historique des mises à jour illisible (@/Log/Log.db) : file is not a database "
         "Unable to execute statement",
         R"json({"state": "UNKNOWN",
             "reason": "historique des mises à jour illisible (@/Log/Log.db) : file is not a database Unable to execute statement",
             "checkedAt": "2026-12-13T10:15:00", "channels": []})json"},
        {"a data folder that is not there",
         {},
         {},
         true,
         "",
         3,
         "VELMORA UNKNOWN - dossier de données introuvable : @/missing (VELMORA_DATA_DIR)",
         R"json({"state": "UNKNOWN", "reason": "dossier de données introuvable : @/missing (VELMORA_DATA_DIR)",
             "checkedAt": "2026-12-13T10:15:00", "channels": []})json"},
        {"a malformed limit",
         {block("2026-12-13T10:00:00", "2026-12-13T10:00:02", AvailProId, RunOrigin::Scheduled)},
         {},
         false,
         "warning=30x,critical=2h",
         3,
         "VELMORA UNKNOWN - limite mal formée : warning=30x (warning=<durée> ou critical=<durée>, une durée "
         "étant "
         "un nombre entier suivi de s, m ou h, par exemple warning=30m,critical=2h)",
         R"json({"state": "UNKNOWN",
             "reason": "limite mal formée : warning=30x (warning=<durée> ou critical=<durée>, une durée étant un nombre entier suivi de s, m ou h, par exemple warning=30m,critical=2h)",
             "checkedAt": "2026-12-13T10:15:00", "channels": []})json"},
    };
}

// Fixes the clock at Now and gives each test a fresh temporary folder. TearDown undoes the clock,
// VELMORA_DATA_DIR and the chosen data folder, so the next test starts from the defaults.
class StatusCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        // Every expected age and "Vérifié le" line is computed from this fixed moment.
        setClockForTesting([] { return Now; });
        folder = makeTempFolder();
    }
    void TearDown() override {
        setClockForTesting({});
        qunsetenv("VELMORA_DATA_DIR");
        resetDataFolderForTesting();
    }
    // Sets the variable and resets the data folder choice. Call it before StatusCommand::check so
    // that the check looks in the given folder.
    void useFolder(const QString &dataFolder) {
        qputenv("VELMORA_DATA_DIR", dataFolder.toUtf8());
        resetDataFolderForTesting();
    }
    // The history as the engine writes it, in the log file the default settings name.
    void write(const QList<RunRecord> &rows, const QString &logFile) {
        // The cases use fresh folders, so the Log folder is made before RunHistory opens the file.
        QDir().mkpath(QFileInfo(logFile).absolutePath());
        // Rows go through the engine's own writer, so the schema and time format are the ones
        // Status reads after a real run.
        RunHistory history;
        history.open(logFile);
        for (const RunRecord &record : rows)
            history.append(record);
    }

    QString folder;
};

// Each case runs twice, as text and as JSON, and both runs must give the case's exit code.
TEST_F(StatusCommandTest, EachStateGivesItsExitCodeFirstLineAndJson) {
    for (const StatusCase &c : statusCases()) {
        SCOPED_TRACE(c.name);
        // A new folder per case keeps one case's rows and files out of the next.
        folder = makeTempFolder();
        const QString logFile = folder + QStringLiteral("/Log/Log.db");
        if (!c.rows.isEmpty())
            write(c.rows, logFile);
        // Raw bytes stand in place of the database for the unreadable history case, written into
        // the same Log/Log.db path.
        if (!c.logFileContent.isEmpty()) {
            QDir().mkpath(folder + QStringLiteral("/Log"));
            QFile file(logFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.logFileContent);
        }
        useFolder(c.noDataFolder ? folder + QStringLiteral("/missing") : folder);
        const QString format = QString::fromUtf8(c.format);

        StatusCommand::Options options = StatusCommand::parseOptions(format);
        // Every format in the table must be understood. A malformed limit shows up in the outcome,
        // as UNKNOWN, and not here.
        ASSERT_EQ(options.unknownWord, QString());
        const StatusCommand::Outcome text = StatusCommand::check(options);
        EXPECT_EQ(text.exitCode, c.exitCode);
        // Only the first line is compared, after '@' is replaced by the case's folder.
        EXPECT_EQ(text.output.section(QLatin1Char('\n'), 0, 0).toStdString(),
                  QString::fromStdString(c.firstLine).replace(QLatin1Char('@'), folder).toStdString());

        // JSON is asked for by adding the word to the same format; for example,
        // "Warning=10m,critical=1800s" becomes "Warning=10m,critical=1800s,json".
        options = StatusCommand::parseOptions(format.isEmpty() ? QStringLiteral("json")
                                                               : format + QStringLiteral(",json"));
        const StatusCommand::Outcome json = StatusCommand::check(options);
        EXPECT_EQ(json.exitCode, c.exitCode);
        QJsonParseError error;
        const QJsonDocument actual = QJsonDocument::fromJson(json.output.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.output.toStdString();
        const QJsonDocument expected =
            QJsonDocument::fromJson(QString::fromUtf8(c.json).replace(QLatin1Char('@'), folder).toUtf8());
        // An error in the table's own JSON would give an empty object on both sides. This check
        // keeps such a comparison from passing.
        ASSERT_TRUE(expected.isObject()) << "the case's own JSON";
        EXPECT_EQ(actual.object(), expected.object())
            << "actual:   " << json.output.toStdString() << "\nexpected: " << c.json;
    }
}

// A limit is a whole, non-negative number followed by exactly one unit letter s, m or h in either
// case: "1H" gives 3600 and "90M" gives 5400. A missing unit or number, a decimal, a sign, a
// space, an empty text, an unknown unit, two units or the very large hour count are all refused.
TEST(StatusLimits, AWholeNumberFollowedBySecondsMinutesOrHours) {
    const struct {
        const char *text;
        qint64 seconds; // -1: malformed
    } cases[] = {
        {"45s", 45},   {"30m", 1800}, {"2h", 7200}, {"0s", 0},     {"1H", 3600},
        {"90M", 5400}, {"30", -1},    {"m", -1},    {"1.5h", -1},  {"-5m", -1},
        {"30 m", -1},  {"", -1},      {"30d", -1},  {"2h30m", -1}, {"1234567890h", -1},
    };
    for (const auto &c : cases) {
        // A refused text gives no value, which value_or(-1) turns into the table's -1.
        const std::optional<qint64> seconds = StatusCommand::parseLimit(QString::fromUtf8(c.text));
        EXPECT_EQ(seconds.value_or(-1), c.seconds) << c.text;
    }
    // Names without regard to case, in any order, beside "json"; a word that is none of them is
    // refused by the caller, a limit that is no limit makes the check UNKNOWN.
    StatusCommand::Options options =
        StatusCommand::parseOptions(QStringLiteral("critical=3h,JSON,warning=45m"));
    EXPECT_TRUE(options.json);
    EXPECT_EQ(options.limits.warningSeconds, 2700);
    EXPECT_EQ(options.limits.criticalSeconds, 10800);
    EXPECT_EQ(options.malformed, QString());
    // A single unknown word is returned as unknownWord, for the caller to refuse. Beside "json",
    // the same word makes the options malformed, with a message that lists the accepted words.
    EXPECT_EQ(StatusCommand::parseOptions(QStringLiteral("xml")).unknownWord, QStringLiteral("xml"));
    EXPECT_EQ(StatusCommand::parseOptions(QStringLiteral("json,xml")).malformed,
              QStringLiteral("format d'état inconnu : xml (json, warning=<durée>, critical=<durée>)"));
    // A warning past the critical limit, given or by default, would never warn of an age.
    for (const char *format : {"warning=3h", "warning=10m,critical=5m"})
        EXPECT_TRUE(StatusCommand::parseOptions(QString::fromUtf8(format))
                        .malformed.startsWith(QStringLiteral("limites incohérentes : warning=")))
            << format;
    EXPECT_EQ(StatusCommand::parseOptions(QStringLiteral("warning=10m,critical=5m")).malformed,
              QStringLiteral("limites incohérentes : warning=600 s dépasse critical=300 s (la limite "
                             "d'avertissement ne peut dépasser la limite critique)"));
    EXPECT_EQ(StatusCommand::parseOptions(QStringLiteral("warning=2h,critical=2h")).malformed, QString());
    // A misspelt name is a malformed limit, not an unknown word.
    EXPECT_TRUE(StatusCommand::parseOptions(QStringLiteral("warn=30m"))
                    .malformed.startsWith(QStringLiteral("limite mal formée : warn=30m (")));
    // An empty format gives text output with the default limits of 1800 s and 7200 s.
    options = StatusCommand::parseOptions(QString());
    EXPECT_FALSE(options.json);
    EXPECT_EQ(options.limits.warningSeconds, 1800);
    EXPECT_EQ(options.limits.criticalSeconds, 7200);
}

// AvailProId's last real upload ends at 09:00:05, 4495 s or 1 h 14 min 55 s before Now, which
// passes 1800 s and gives WARNING. Its manual failure at 10:14:03 adds a failure reason and "En
// échec depuis". The 10:00 simulation refreshes no age but is shown as the last simulation. Its
// counts {2, 1, 0, 1} give 3 bookings and 1 alert. Chamonix-Resa's manual block ending at 10:14:01
// is 59 s old, so that channel is OK.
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
    EXPECT_EQ(
        outcome.output.toStdString(),
        "VELMORA WARNING - AvailPro : disponibilités envoyées il y a 1 h 14 min 55 s; AvailPro : "
        "réservations récupérées il y a 1 h 14 min 55 s; AvailPro : dernière mise à jour en échec; AvailPro "
        ": 1 "
        "alerte(s) de surréservation en 24 h | chamonix-resa_upload_age=59s;1800;7200 "
        "chamonix-resa_bookings_age=59s;1800;7200 chamonix-resa_bookings_24h=0 chamonix-resa_alerts_24h=0;0 "
        "availpro_upload_age=4495s;1800;7200 availpro_bookings_age=4495s;1800;7200 availpro_bookings_24h=3 "
        "availpro_alerts_24h=1;0\n"
        "Vérifié le 13/12/2026 10:15:00 (limites : avertissement 30 min, critique 2 h)\n"
        "Chamonix-Resa (CHAMONIX-RESA) : OK\n"
        "  Dernier envoi des disponibilités : 13/12/2026 10:14:01\n"
        "  Dernière récupération des réservations : 13/12/2026 10:14:01\n"
        "  Dernière erreur : aucune\n"
        "  Réservations sur 24 h : 0, alertes de surréservation : 0\n"
        "AvailPro (AVAILPRO) : WARNING\n"
        "  Dernier envoi des disponibilités : 13/12/2026 09:00:05\n"
        "  Dernière récupération des réservations : 13/12/2026 09:00:05\n"
        "  Dernière erreur : 13/12/2026 10:14:03 : URL GetBooking non définie.\n"
        "  En échec depuis : 13/12/2026 10:14:03\n"
        "  Réservations sur 24 h : 3, alertes de surréservation : 1\n"
        "  Dernière simulation : 13/12/2026 10:00:01\n");

    // A folder where the program never ran.
    const QString empty = makeTempFolder();
    // A folder where the program never ran has no Log.db. The output is CRITICAL with only the
    // state line and the "Vérifié le" line.
    useFolder(empty);
    EXPECT_EQ(StatusCommand::check(false).output.toStdString(),
              "VELMORA CRITICAL - aucune mise à jour encore (" + empty.toStdString() +
                  "/Log/Log.db)\n"
                  "Vérifié le 13/12/2026 10:15:00 (limites : avertissement 30 min, critique 2 h)\n");
}

// A run killed after Chamonix-Resa's row, while AvailPro's upload waited, turned CRITICAL
// "AvailPro : disponibilités jamais envoyées" into "1 canal à jour": the channels were those of the
// last run's rows. They are the settings' ticked ones, else every channel of the history.
TEST_F(StatusCommandTest, EveryTickedChannelIsJudgedAfterARunKilledBetweenTwoRows) {
    // Each case gives the settings file, the history rows and the expected state line up to the
    // performance data.
    const struct {
        const char *name;
        const char *settings; // the settings file; none: no file
        QList<RunRecord> rows;
        int exitCode;
        const char *reason; // the first line up to the performance data
    } cases[] = {
        {"both ticked, AvailPro never uploaded",
         "[FormModules_H1]\ncbxChamonixResa_Checked=True\ncbxAvailPro_Checked=True\n",
         {block("2026-12-13T10:14:00", "2026-12-13T10:14:02", ChamonixResaId, RunOrigin::ReactivePull)},
         2,
         "VELMORA CRITICAL - Chamonix-Resa : disponibilités jamais envoyées; AvailPro : disponibilités "
         "jamais "
         "envoyées; AvailPro : réservations jamais récupérées"},
        {"no settings: the channels of the whole history",
         nullptr,
         {block("2026-12-13T06:00:00", "2026-12-13T06:00:02", ChamonixResaId, RunOrigin::Scheduled),
          block("2026-12-13T06:00:00", "2026-12-13T06:00:05", AvailProId, RunOrigin::Scheduled),
          block("2026-12-13T10:14:00", "2026-12-13T10:14:02", ChamonixResaId, RunOrigin::Scheduled)},
         2,
         "VELMORA CRITICAL - AvailPro : disponibilités envoyées il y a 4 h 14 min 55 s; AvailPro : "
         "réservations "
         "récupérées il y a 4 h 14 min 55 s"},
        {"AvailPro unticked in the settings",
         "[FormModules_H1]\ncbxChamonixResa_Checked=True\ncbxAvailPro_Checked=False\n",
         {block("2026-12-13T06:00:00", "2026-12-13T06:00:05", AvailProId, RunOrigin::Scheduled),
          block("2026-12-13T10:14:00", "2026-12-13T10:14:02", ChamonixResaId, RunOrigin::Scheduled)},
         0,
         "VELMORA OK - 1 canal à jour"},
    };
    // A fresh folder per case, so no earlier case's settings or rows remain.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        folder = makeTempFolder();
        write(c.rows, folder + QStringLiteral("/Log/Log.db"));
        // With nullptr no settings file is written, so the channels judged come from the whole
        // history. In that case AvailProId's only block ended at 06:00:05, 4 h 14 min 55 s before
        // Now, which is CRITICAL. When AvailProId is unticked it is not judged at all, and the
        // result is OK.
        if (c.settings) {
            QFile settings(folder + QStringLiteral("/VelmoraTarvix.ini"));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write(c.settings);
        }
        useFolder(folder);
        const StatusCommand::Outcome outcome = StatusCommand::check(false);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        // The state line is compared up to " | ", where the performance data begins.
        EXPECT_EQ(outcome.output.section(QStringLiteral(" | "), 0, 0).toStdString(), c.reason);
    }
}

// A reactive cycle's failure says when the cycle tries the channel again: 1 minute after the
// second failure in a row.
TEST_F(StatusCommandTest, FailingChannelGivesItsNextAttempt) {
    // Both failures are ReactivePush, a reactive cycle. The second ends at 10:14:40; a minute
    // later is 10:15:40, shown to the minute as 10:15.
    RunRecord first = uploadFailed("2026-12-13T10:13:00", "2026-12-13T10:13:02");
    first.origin = RunOrigin::ReactivePush;
    RunRecord second = uploadFailed("2026-12-13T10:14:00", "2026-12-13T10:14:40");
    second.origin = RunOrigin::ReactivePush;
    write({block("2026-12-13T10:00:00", "2026-12-13T10:00:02", AvailProId, RunOrigin::Scheduled), first,
           second},
          folder + QStringLiteral("/Log/Log.db"));
    useFolder(folder);
    EXPECT_EQ(StatusCommand::check(false).output.section(QStringLiteral(" | "), 0, 0).toStdString(),
              "VELMORA WARNING - AvailPro : dernière mise à jour en échec, prochaine tentative à 10:15");
}

// Without VELMORA_DATA_DIR, the reason names every file looked for.
TEST_F(StatusCommandTest, DataFolderNotFoundNamesThePlacesTried) {
    // Without the variable, the data folder is looked for through the search folders set next.
    // They are cleared right after the check, before any assertion could end the test early.
    qunsetenv("VELMORA_DATA_DIR");
    resetDataFolderForTesting();
    setSearchFoldersForTesting({folder + QStringLiteral("/program"), folder + QStringLiteral("/shared")});
    const StatusCommand::Outcome outcome = StatusCommand::check(false);
    setSearchFoldersForTesting({});
    EXPECT_EQ(outcome.exitCode, 3);
    // Neither search folder holds VelmoraTarvix.ini, so each file looked for is named, in search
    // order.
    EXPECT_EQ(
        outcome.output.section(QLatin1Char('\n'), 0, 0),
        QStringLiteral("VELMORA UNKNOWN - dossier de données introuvable : VELMORA_DATA_DIR non défini et "
                       "aucun de ces fichiers : %1/program/VelmoraTarvix.ini, %1/shared/VelmoraTarvix.ini")
            .arg(folder));
}

// A stop is shown, and decides nothing.
TEST_F(StatusCommandTest, TextShowsAStoppedUpdate) {
    // The stop at 10:14:03 is shown on its own text line and leaves the state OK. The upload age
    // is 898 s from 10:00:02, and the bookings age is 57 s from the stopped block's download.
    write({block("2026-12-13T10:00:00", "2026-12-13T10:00:02", AvailProId, RunOrigin::Scheduled),
           stopped("2026-12-13T10:14:00", "2026-12-13T10:14:03")},
          folder + QStringLiteral("/Log/Log.db"));
    useFolder(folder);
    const StatusCommand::Outcome outcome = StatusCommand::check(false);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output.toStdString(),
              "VELMORA OK - 1 canal à jour" + availProData("898s", "57s", 0, 0) +
                  "\n"
                  "Vérifié le 13/12/2026 10:15:00 (limites : avertissement 30 min, critique 2 h)\n"
                  "AvailPro (AVAILPRO) : OK\n"
                  "  Dernier envoi des disponibilités : 13/12/2026 10:00:02\n"
                  "  Dernière récupération des réservations : 13/12/2026 10:14:03\n"
                  "  Dernière erreur : aucune\n"
                  "  Dernière mise à jour interrompue (arrêt demandé) : 13/12/2026 10:14:03\n"
                  "  Réservations sur 24 h : 0, alertes de surréservation : 0\n");
}

// A quiet hotel: its last upload and its last error lie behind two days of runs a minute that
// found nothing new to send, far more rows than a reading scans. They are still found.
TEST_F(StatusCommandTest, LastUploadAndErrorAreFoundBehindTwoDaysOfQuietRuns) {
    // The three rows are a real upload, a failed upload half an hour later, and an up-to-date
    // block, which becomes row Id 3.
    const QString logFile = folder + QStringLiteral("/Log/Log.db");
    write({block("2026-12-11T08:00:00", "2026-12-11T08:00:02", AvailProId, RunOrigin::Scheduled),
           uploadFailed("2026-12-11T08:30:00", "2026-12-11T08:30:02"),
           upToDate("2026-12-11T10:00:00", "2026-12-11T10:00:02")},
          logFile);
    {
        // A direct connection adds the many copies in one statement. It is named "quiet" and
        // removed once the scope has closed it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("quiet"));
        db.setDatabaseName(logFile);
        ASSERT_TRUE(db.open());
        // The recursive CTE counts i from 1 to 2894 and copies row Id 3, shifting its three times
        // by i minutes and writing them in the stored UTC form ending in Z. 10:00 plus 2894
        // minutes is 48 h 14 min later, 10:14, a minute before Now.
        QSqlQuery query(db);
        // The third row again, a minute later each time, up to 10:14 on the 13th: 2,894 rows.
        ASSERT_TRUE(query.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2894) "
            "INSERT INTO RunHistory (RunStart, Channel, Kind, StartDate, EndDate, Uploaded, Downloaded, "
            "AvailabilitiesSent, Created, Modified, Cancelled, OverbookingAlerts, ErrorText, Stopped, "
            "UpToDate) "
            "SELECT strftime('%Y-%m-%d %H:%M:%S.000Z', RunStart, '+' || i || ' minutes'), Channel, Kind, "
            "strftime('%Y-%m-%d %H:%M:%S.000Z', StartDate, '+' || i || ' minutes'), "
            "strftime('%Y-%m-%d %H:%M:%S.000Z', EndDate, '+' || i || ' minutes'), Uploaded, Downloaded, "
            "AvailabilitiesSent, Created, Modified, Cancelled, OverbookingAlerts, ErrorText, Stopped, "
            "UpToDate "
            "FROM RunHistory, n WHERE Id = 3")))
            << query.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("quiet"));
    useFolder(folder);
    const StatusCommand::Outcome outcome = StatusCommand::check(false);
    // The newest up-to-date copy keeps the channel OK. The text must still give the old upload and
    // the old error found behind all the copies.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    EXPECT_TRUE(
        outcome.output.contains(QStringLiteral("  Dernier envoi des disponibilités : 11/12/2026 08:00:02\n")))
        << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains(
        QStringLiteral("  Dernière erreur : 11/12/2026 08:30:02 : HTTP/1.1 500 Internal Server Error\n")))
        << outcome.output.toStdString();
}

// The window shows today's bookings; monitoring looks at the last 24 hours.
TEST_F(StatusCommandTest, TodaysCountsBeginAtMidnight) {
    // The 24-hour counts take both blocks: 2+0+0 plus 1+0+1 gives 4 bookings and 1 alert. Today's
    // counts start at midnight, so only the 09:00 block counts: 2 bookings and 0 alerts.
    const QString logFile = folder + QStringLiteral("/Log/Log.db");
    write(
        {block("2026-12-12T20:00:00", "2026-12-12T20:00:02", AvailProId, RunOrigin::Scheduled, {2, 0, 0, 1}),
         block("2026-12-13T09:00:00", "2026-12-13T09:00:02", AvailProId, RunOrigin::Scheduled, {1, 0, 1, 0})},
        logFile);
    // The health is evaluated straight from a reader and Now, without StatusCommand. The per-day
    // counts are fields that are checked only here.
    const SyncHealth health = evaluateSyncHealth(RunHistoryReader(logFile), Now);
    ASSERT_EQ(health.channels.size(), 1);
    EXPECT_EQ(health.channels[0].bookings24h, 4);
    EXPECT_EQ(health.channels[0].overbookings24h, 1);
    EXPECT_EQ(health.channels[0].bookingsToday, 2);
    EXPECT_EQ(health.channels[0].overbookingsToday, 0);
}

// While the inbox cannot keep the answers, Status warns, from the first failure on and with the
// latest reason, however fresh the channels are; once the inbox works again, the warning goes.
TEST_F(StatusCommandTest, InboxThatCannotKeepTheAnswersWarnsUntilItWorksAgain) {
    const QString logFile = folder + QStringLiteral("/Log/Log.db");
    // A Manual block by default, ending at 10:14:03, so the channel itself is fresh.
    write({block("2026-12-13T10:14:00", "2026-12-13T10:14:03", AvailProId)}, logFile);
    RunHistory history;
    history.open(logFile);
    // The clock is moved before each setInboxProblem. The reason keeps 09:50:00, the moment of the
    // first problem, together with the latest problem's text.
    setClockForTesting([] { return at("2026-12-13T09:50:00"); });
    history.setInboxProblem(
        QStringLiteral("Impossible d'ouvrir le dossier /d/Inbox : ce n'est pas un dossier"));
    setClockForTesting([] { return at("2026-12-13T10:10:00"); });
    history.setInboxProblem(
        QStringLiteral("Impossible d'ouvrir le dossier /d/Inbox : lien symbolique refusé"));
    setClockForTesting([] { return Now; });
    SyncHealth health = evaluateSyncHealth(RunHistoryReader(logFile), Now);
    EXPECT_EQ(health.state, HealthState::Warning);
    EXPECT_EQ(health.reason(),
              QStringLiteral("réponses GetBooking non conservées depuis le 13/12/2026 09:50:00 : "
                             "Impossible d'ouvrir le dossier /d/Inbox : lien symbolique refusé; 1 "
                             "canal à jour"));

    // An empty problem clears the warning, and the state goes back to OK with the channel's own
    // reason.
    history.setInboxProblem({});
    health = evaluateSyncHealth(RunHistoryReader(logFile), Now);
    EXPECT_EQ(health.state, HealthState::Ok);
    EXPECT_EQ(health.reason(), QStringLiteral("1 canal à jour"));
}

TEST_F(StatusCommandTest, LogFileIsTheOneTheSettingsName) {
    QFile settings(folder + QStringLiteral("/VelmoraTarvix.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // The settings give a backslash-separated relative path with an .mdb name. The rows are
    // written to Journal/Velmora.db, and exit code 0 shows that Status found them there.
    settings.write("[DataModule]\r\nLog_FileName=.\\Journal\\Velmora.mdb\r\n");
    settings.close();
    write({block("2026-12-13T10:14:00", "2026-12-13T10:14:01", AvailProId)},
          folder + QStringLiteral("/Journal/Velmora.db"));
    useFolder(folder);
    EXPECT_EQ(StatusCommand::check(true).exitCode, 0);
}

// The rows Status reads were written before the log went out of reach: an OK from them would
// hide that the runs since have no history. The engine's marker makes it a warning.
TEST_F(StatusCommandTest, LogTheEngineCouldNotWriteIsAWarning) {
    const QString logFile = folder + QStringLiteral("/Log/Log.db");
    write({block("2026-12-13T10:14:00", "2026-12-13T10:14:01", AvailProId)}, logFile);
    useFolder(folder);
    // Before the lock, the same history gives OK.
    ASSERT_EQ(StatusCommand::check(false).exitCode, 0);
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(logFile);
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        // BEGIN EXCLUSIVE keeps every other connection from writing the file until the ROLLBACK
        // below.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // The log's complaint on standard error is captured and dropped, so it doesn't clutter the
        // test's output.
        testing::internal::CaptureStderr();
        OperationLog log;
        log.open(QStringLiteral("./Log/Log.db"));
        // This write meets the lock. The WARNING expected below, with the driver's "database is
        // locked" text, is the trace it leaves.
        log.WriteLog(QStringLiteral("Début de la mise à jour"));
        testing::internal::GetCapturedStderr();
        // The lock is released, and the query and connection are finished before removeDatabase.
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
        lock.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));

    const StatusCommand::Outcome outcome = StatusCommand::check(false);
    // The rows are still fresh at 59 s, yet the state is WARNING, with the unreachable log named
    // first.
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.output.section(QLatin1Char('\n'), 0, 0).toStdString(),
              "VELMORA WARNING - journal inaccessible : fichier verrouillé par un autre programme (database "
              "is locked Unable to execute statement); 1 canal à jour" +
                  availProData("59s", "59s", 0, 0));
}

// One run with the clock a year ahead passed for the newest: every later failure left Status at
// OK. Rows dated ahead are left out, and said.
TEST_F(StatusCommandTest, RowsDatedInTheFutureAreIgnoredAndSaid) {
    // Without this rule, the row dated a year ahead would be the newest one. It is dropped and
    // counted in the reason, and the failure ending at 10:14:03 gives WARNING. Both ages are 898 s
    // from 10:00:02, since the failed block neither uploaded nor downloaded.
    write({block("2026-12-13T10:00:00", "2026-12-13T10:00:02", AvailProId, RunOrigin::Scheduled),
           block("2027-12-13T10:00:00", "2027-12-13T10:00:02", AvailProId, RunOrigin::Scheduled),
           block("2026-12-13T10:14:00", "2026-12-13T10:14:03", AvailProId, RunOrigin::Scheduled, {},
                 QStringLiteral("HTTP/1.1 500 Internal Server Error"))},
          folder + QStringLiteral("/Log/Log.db"));
    useFolder(folder);
    const StatusCommand::Outcome outcome = StatusCommand::check(false);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.output.section(QLatin1Char('\n'), 0, 0).toStdString(),
              "VELMORA WARNING - 1 ligne(s) de l'historique datée(s) dans le futur ignorée(s); AvailPro : "
              "dernière mise à jour en échec" +
                  availProData("898s", "898s", 0, 0));
}

// The history is kept in UTC: a local time is shown twice in autumn and sorts wrongly. Rows of
// earlier versions, in local time, read as they were meant, before and after the writer turns
// them to UTC.
TEST_F(StatusCommandTest, HistoryIsKeptInUtcAndEarlierLocalRowsReadAsLocal) {
    // The body runs with the time zone set to Europe/Paris, one hour ahead of UTC in December.
    inZone("Europe/Paris", [this] {
        const QString logFile = folder + QStringLiteral("/Log/Log.db");
        QDir().mkpath(folder + QStringLiteral("/Log"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            db.setDatabaseName(logFile);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            // The old schema has no Stopped or UpToDate columns and stores local times without a
            // trailing Z.
            ASSERT_TRUE(query.exec(QStringLiteral(
                "CREATE TABLE RunHistory (Id INTEGER PRIMARY KEY, RunStart TEXT NOT NULL, Channel TEXT NOT "
                "NULL, Kind TEXT NOT NULL, StartDate TEXT NOT NULL, EndDate TEXT NOT NULL, Uploaded INTEGER "
                "NOT NULL, Downloaded INTEGER NOT NULL, AvailabilitiesSent INTEGER NOT NULL, Created INTEGER "
                "NOT NULL, Modified INTEGER NOT NULL, Cancelled INTEGER NOT NULL, OverbookingAlerts INTEGER "
                "NOT NULL, ErrorText TEXT NOT NULL)")));
            ASSERT_TRUE(query.exec(QStringLiteral(
                "INSERT INTO RunHistory VALUES (1, '2026-12-13 10:00:00.000', 'AVAILPRO', 'scheduled', "
                "'2026-12-13 10:00:00.000', '2026-12-13 10:00:02.000', 1, 1, 6, 0, 0, 0, 0, '')")));
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
        const QDateTime end(QDate(2026, 12, 13), QTime(10, 0, 2));
        // Read before any rewrite, the stored 10:00:02 comes back as the same local time.
        EXPECT_EQ(RunHistoryReader(logFile).lastRun(false).value(0).end, end);

        RunRecord later = block("2026-12-13T10:10:00", "2026-12-13T10:10:05", AvailProId);
        {
            RunHistory history;
            history.open(logFile);
            // Appending through the writer must leave the old row readable, and convert it to UTC
            // as well.
            history.append(later);
        }
        // lastRuns gives the newest row first: the appended one, then the old one.
        const QList<RunRecord> rows = RunHistoryReader(logFile).lastRuns(2);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].end, later.end);
        EXPECT_EQ(rows[1].end, end);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(logFile);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(QStringLiteral("SELECT EndDate FROM RunHistory ORDER BY Id")));
            QStringList stored;
            while (query.next())
                stored << query.value(0).toString();
            query.finish();
            db.close();
            // Paris 10:00:02 is 09:00:02 UTC and 10:10:05 is 09:10:05 UTC, both now stored with a
            // Z.
            EXPECT_EQ(stored, QStringList({"2026-12-13 09:00:02.000Z", "2026-12-13 09:10:05.000Z"}));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    });
}

// A FIFO in the log's place held Status forever.
TEST_F(StatusCommandTest, LogThatIsNotARegularFileIsRefused) {
    QDir().mkpath(folder + QStringLiteral("/Log"));
    // A named pipe with mode 0640 takes the log's place. Opening it for reading would wait for a
    // writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/Log/Log.db")).constData(), 0640), 0);
    useFolder(folder);
    const StatusCommand::Outcome outcome = StatusCommand::check(false);
    // The pipe is refused as unreadable, with exit 3, and the check returns.
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(
        outcome.output.section(QLatin1Char('\n'), 0, 0),
        QStringLiteral("VELMORA UNKNOWN - historique des mises à jour illisible (%1/Log/Log.db) : n'est "
                       "pas un fichier ordinaire")
            .arg(folder));
}

// The program itself: no lock taken, so it answers while a run holds the data folder.
TEST(StatusProgram, AnswersWhileARunHoldsTheDataFolder) {
    ensureApplication();
    const QString folder = createHotelDataFolder();
    // The test holds the lock that update runs take for as long as the program runs.
    DataFolderLock run(folder + QStringLiteral("/UpdateRun.lock"));
    ASSERT_TRUE(run.tryLock());
    // There is no history yet, so the answer is CRITICAL with exit code 2 and an empty channel
    // list.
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
    // An unknown format gives exit code 3 and a message on standard error. A state line is still
    // written on standard output for monitoring.
    EXPECT_EQ(result.standardError.toStdString(), "Format d'état inconnu : xml (Status ou Status:json)\n");
    EXPECT_EQ(result.standardOutput.section(QLatin1Char('\n'), 0, 0).toStdString(),
              "VELMORA UNKNOWN - format d'état inconnu : xml (json, warning=<durée>, critical=<durée>)");
}

// The program under another account: `uid` with `gid` as its group and `groups` as its others,
// its umask 022 (not the service's 0027: the modes must be the program's own).
ProgramResult runAs(uid_t uid, gid_t gid, const QString &groups, const QString &dataFolder,
                    const QStringList &arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The data folder, runtime folder and temporary folder are all the one data folder, which is
    // the place the other account is given access to.
    environment.insert(QStringLiteral("VELMORA_DATA_DIR"), dataFolder);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dataFolder);
    environment.insert(QStringLiteral("TMPDIR"), dataFolder);
    process.setProcessEnvironment(environment);
    // setpriv sets the real and effective user and group and replaces or clears the other groups.
    // sh then sets umask 022 and execs the program, with programPath() as $0 and the arguments
    // after it.
    process.start(QStringLiteral("/usr/bin/setpriv"),
                  QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                              groups.isEmpty() ? QStringLiteral("--clear-groups")
                                               : QStringLiteral("--groups=") + groups,
                              QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              QStringLiteral("umask 022; exec \"$0\" \"$@\""), programPath()} +
                      arguments);
    ProgramResult result;
    // After 60 s the process is killed and the default result returned.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash gives -1 and not an exit code.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    return result;
}

int modeOf(const QString &path) {
    struct stat info {};
    // Gives the permission bits, including setuid, setgid and sticky, or -1 when stat fails; a
    // folder with mode 0750 gives 0750.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The service runs an update in its data folder (mode 0750, its settings 0600); a monitoring user
// of the service's group reads "Status" there, without reading the settings; another user is told
// that the folder cannot be read.
TEST(StatusProgram, MonitoringUserOfTheServicesGroupReadsTheStatus) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the program under other accounts";
    if (!QFile::exists(QStringLiteral("/usr/bin/setpriv")))
        GTEST_SKIP() << "needs setpriv";
    ensureApplication();
    // Each account number is also used as that account's group number below.
    constexpr uid_t Service = 64711, Monitoring = 64712, Other = 64713;
    sim::ChannelSimulator simulator;
    ShellSetup setup(simulator);
    // The folder of a service's data, with everything in it: its account's. Others reach it
    // through its parent.
    if ((modeOf(QFileInfo(setup.folder).absolutePath()) & 01) == 0)
        GTEST_SKIP() << "the temporary folders' parent cannot be crossed by other accounts";
    // The folder itself and every entry under it, hidden ones included, are given to the service
    // account.
    QStringList files{setup.folder};
    for (QDirIterator it(setup.folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        files << it.next();
    for (const QString &file : files)
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), Service, Service), 0) << file.toStdString();
    // With 0750, the service's group can enter and read the folder and other accounts get nothing;
    // 0600 keeps the settings to the service alone.
    ASSERT_EQ(::chmod(QFile::encodeName(setup.folder).constData(), 0750), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(setup.settingsFile()).constData(), 0600), 0);

    // Under umask 022 a new folder would be 0755 and a new file 0644, so the 0750 and 0640 checked
    // next come from the program itself.
    const ProgramResult run = runAs(Service, Service, {}, setup.folder, {QStringLiteral("Run")});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_EQ(modeOf(setup.folder + QStringLiteral("/Log")), 0750);
    EXPECT_EQ(modeOf(setup.folder + QStringLiteral("/Log/Log.db")), 0640);
    EXPECT_EQ(modeOf(setup.settingsFile()), 0600);

    const ProgramResult status =
        runAs(Monitoring, Monitoring, QString::number(Service), setup.folder, {QStringLiteral("Status")});
    EXPECT_EQ(status.exitCode, 0) << status.standardOutput.toStdString()
                                  << status.standardError.toStdString();
    // Both channels ticked in the settings are fresh after the run.
    EXPECT_TRUE(status.standardOutput.startsWith(
        QStringLiteral("VELMORA OK - 2 canaux à jour | chamonix-resa_upload_age=")))
        << status.standardOutput.toStdString();

    // A log file of the settings' own, which the monitoring user cannot read: the default place
    // holds no history, and the reason says both.
    ASSERT_TRUE(QDir(setup.folder).rename(QStringLiteral("Log"), QStringLiteral("Journal")));
    {
        QFile settings(setup.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::Append));
        // Append mode keeps the settings already written.
        settings.write("\n[DataModule]\nLog_FileName=./Journal/Log.db\n");
    }
    const ProgramResult elsewhere =
        runAs(Monitoring, Monitoring, QString::number(Service), setup.folder, {QStringLiteral("Status")});
    EXPECT_EQ(elsewhere.exitCode, 3);
    EXPECT_EQ(elsewhere.standardOutput.section(QLatin1Char('\n'), 0, 0),
              QStringLiteral(
                  "VELMORA UNKNOWN - historique des mises à jour introuvable (%1/Log/Log.db) ; paramètres "
                  "illisibles (%1/VelmoraTarvix.ini) : accès refusé, fichier de log par défaut")
                  .arg(setup.folder));

    // This account is outside the service's group, so the 0750 folder cannot be read at all.
    const ProgramResult refused = runAs(Other, Other, {}, setup.folder, {QStringLiteral("Status:json")});
    EXPECT_EQ(refused.exitCode, 3);
    const QJsonObject state = QJsonDocument::fromJson(refused.standardOutput.toUtf8()).object();
    EXPECT_EQ(state[QStringLiteral("reason")].toString(),
              QStringLiteral("dossier de données illisible (%1) : accès refusé").arg(setup.folder))
        << refused.standardOutput.toStdString();
}

// Texts from outside stay text. The maker's server gives AvailPro an address holding a line
// break and a "|" (refused, never reached: it is not on loopback), and Chamonix-Resa refuses the
// counts with a message holding both. Neither forges a log line, and monitoring, which reads
// everything after a "|" as performance data, finds none past Status's first line.
TEST(StatusProgram, ServerAddressAndChannelFailureStayOnTheirOwnLine) {
    ensureApplication();
    sim::ChannelSimulator simulator;
    ShellSetup setup(simulator);
    // The configuration carries an UpdateInventory URL with an XML-encoded line feed (&#10;) and a
    // "|".
    simulator.setResponse(
        sim::ChannelSimulator::configPath(),
        {200,
         {},
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Velmora><Configurations><Configuration "
         "Id=\"DEFAULT\"><Properties><Property Key=\"Chamonix-Resa_Activated\" Value=\"True\"/>"
         "<Property Key=\"AvailPro_Activated\" Value=\"True\"/><Property Key=\"AvailPro_UpdateInventoryURL\" "
         "Value=\"http://10.9.8.7/ui&#10;VELMORA OK | forged=1\"/></Properties></Configuration>"
         "</Configurations></Velmora>"});
    // Chamonix-Resa's UpdateInventory answers with a failure whose message also holds a line feed
    // and a "|".
    simulator.setResponse(sim::ChannelSimulator::updateInventoryPath(ChamonixResaId),
                          {200,
                           {},
                           "<message><failure type=\"F\" message=\"refus&#10;ligne | evil=1;2;3\">"
                           "<comment>c</comment></failure></message>"});
    const ProgramResult run = runProgram(setup.folder, {QStringLiteral("Run")});
    // Both channels fail, and the run ends with exit code 1.
    EXPECT_EQ(run.exitCode, 1) << run.standardOutput.toStdString();
    const QStringList lines = run.standardOutput.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // A line starting with either text that followed a line feed would mean that the line
        // break reached the output unescaped.
        EXPECT_FALSE(line.startsWith(QLatin1String("VELMORA OK")) || line.startsWith(QLatin1String("ligne")))
            << "a forged line: " << run.standardOutput.toStdString();
        if (line.contains(QLatin1String("forged=1"))) {
            // In the run's output the line feed is written as a backslash followed by n.
            EXPECT_TRUE(line.contains(QLatin1String("http://10.9.8.7/ui\\nVELMORA OK | forged=1")))
                << line.toStdString();
        }
        if (line.contains(QLatin1String("evil=1"))) {
            EXPECT_TRUE(line.contains(QLatin1String("refus\\nligne | evil=1;2;3"))) << line.toStdString();
        }
    }
    EXPECT_TRUE(run.standardOutput.contains(
        QStringLiteral("URL UpdateInventory refusée (http://10.9.8.7/ui\\nVELMORA "
                       "OK | forged=1)")))
        << run.standardOutput.toStdString();
    EXPECT_TRUE(
        run.standardOutput.contains(QLatin1String("CHAMONIX-RESA : error : F,refus\\nligne | evil=1;2;3,c")))
        << run.standardOutput.toStdString();

    const ProgramResult status = runProgram(setup.folder, {QStringLiteral("Status")});
    // Nothing was ever sent: CRITICAL.
    EXPECT_EQ(status.exitCode, 2) << status.standardOutput.toStdString();
    const QStringList statusLines = status.standardOutput.split(QLatin1Char('\n'));
    ASSERT_GT(statusLines.size(), 4) << status.standardOutput.toStdString();
    // From the second line on, no "|" may remain, since monitoring reads what follows one as
    // performance data.
    for (const QString &line : statusLines.mid(1))
        EXPECT_FALSE(line.contains(QLatin1Char('|'))) << status.standardOutput.toStdString();
    EXPECT_TRUE(status.standardOutput.contains(QStringLiteral("  Dernière erreur : ")))
        << status.standardOutput.toStdString();
    // In Status's text the "|" becomes "¦", and the line feed stays written as backslash n.
    EXPECT_TRUE(status.standardOutput.contains(QStringLiteral("refus\\nligne ¦ evil=1;2;3")))
        << status.standardOutput.toStdString();
    EXPECT_TRUE(
        status.standardOutput.contains(QStringLiteral("(http://10.9.8.7/ui\\nVELMORA OK ¦ forged=1)")))
        << status.standardOutput.toStdString();
}

} // namespace
