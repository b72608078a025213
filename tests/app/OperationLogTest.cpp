/*
 * Exercises OperationLog through its public calls and checks the results by reading the SQLite
 * file directly over separate Qt SQL connections. Each test points VELMORA_DATA_DIR at a new
 * temporary folder and resets the data folder, and TearDown restores the variable, the folder and
 * the real clock. The tests cover how names resolve, file and folder creation and permissions, the
 * compaction line written at each open, damaged, locked and non-regular files, how soon lines
 * become durable, purge cutoffs, the paged view model, and how files from the previous version get
 * line kinds and their journal colours.
 */
#include "log/OperationLog.h"
#include "app/window/JournalLookModel.h"
#include "app/window/LogViewModel.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "support/Lines.h"
#include "support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace velmora;

namespace {

using velmora::test::text;

// The log's lines, newest first, read through a connection of the test's own.
QStringList linesOnDisk(const QString &file) {
    // Sorting by rowid after Date keeps the order of writing among lines with the same Date text.
    // The read-only option lets this reader open an existing file without creating or changing
    // one.
    QStringList lines;
    {
        // The inner block destroys the query and the handle before removeDatabase runs, because Qt
        // refuses to drop a connection while a handle to it is still alive.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("log-test-reader"));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions
        // returning void, and this helper returns the lines.
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("select Texte from Log order by Date desc, rowid desc")))
            << query.lastError().text().toStdString();
        while (query.next())
            lines << query.value(0).toString();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("log-test-reader"));
    return lines;
}

// Runs each statement in order on its own connection, which opens the file as a writer. A failed
// statement skips the statements after it and fails the test.
void execOn(const QString &file, const QStringList &statements) {
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("log-test-writer"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const QString &statement : statements)
            ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("log-test-writer"));
}

// The line OperationLog writes after each successful compaction at open: the oldest line of a
// fresh log, and a new newest line at every reopening.
const QString CompactionDone = QStringLiteral("Compactage des logs effectué avec succès");

// The log's lines in the order written: the text and the number stored in `Genre` (-1: none).
QList<QPair<QString, int>> kindsOnDisk(const QString &file) {
    // A null Genre maps to -1, so a line stored without a kind stays distinct from kind 0.
    QList<QPair<QString, int>> lines;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("log-kind-reader"));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("select Texte, Genre from Log order by rowid")))
            << query.lastError().text().toStdString();
        while (query.next())
            lines.append({query.value(0).toString(), query.value(1).isNull() ? -1 : query.value(1).toInt()});
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("log-kind-reader"));
    return lines;
}

class OperationLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication();
        // qgetenv returns a null array when the variable is unset, so TearDown can tell "unset"
        // from "set to empty" and restore whichever it was.
        m_savedDataDir = qgetenv("VELMORA_DATA_DIR");
        // The trailing slash lets expected paths be built by plain concatenation, for example
        // folder + "Log/Log.db".
        folder = test::makeTempFolder() + QLatin1Char('/');
        qputenv("VELMORA_DATA_DIR", folder.toUtf8());
        resetDataFolderForTesting();
    }
    void TearDown() override {
        // An empty function restores the real clock, so a time fixed by setNow does not carry into
        // the next test.
        setClockForTesting({});
        if (m_savedDataDir.isNull())
            qunsetenv("VELMORA_DATA_DIR");
        else
            qputenv("VELMORA_DATA_DIR", m_savedDataDir);
        resetDataFolderForTesting();
    }

    void setNow(const QDateTime &now) {
        // The lambda captures the moment by value, so every read of the clock returns that same
        // instant until the next setNow.
        setClockForTesting([now] { return now; });
    }

    QString folder;

private:
    QByteArray m_savedDataDir;
};

TEST_F(OperationLogTest, ResolvesTheConfiguredName) {
    // From the cases: backslashes become slashes, a final ".mdb" in either case becomes ".db",
    // only a setting that starts with "." is appended to the data folder, and "./" or "../" stay
    // in the result as written.
    const struct {
        QString setting;
        QString file;
    } cases[] = {
        // The default from Windows: plain concatenation with the data folder, ".db" for ".mdb".
        {".\\Log\\Log.mdb", folder + "./Log/Log.db"},
        {"./Log/Log.MDB", folder + "./Log/Log.db"},
        {"../shared/journal.db", folder + "../shared/journal.db"},
        {"/var/log/velmora/journal.db", "/var/log/velmora/journal.db"},
        {"\\\\server\\logs\\Log.mdb", "//server/logs/Log.db"},
        // Relative without a leading ".": never combined with the data folder.
        {"Log/journal.db", "Log/journal.db"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OperationLog::resolveLogFile(c.setting), c.file) << c.setting.toStdString();
}

TEST_F(OperationLogTest, FreshInstallationCreatesFileAndTableAndReopensWithCompaction) {
    OperationLog log;
    log.open(QStringLiteral(".\\Log\\Log.mdb"));
    ASSERT_TRUE(log.IsLogOpen());
    const QString file = folder + "Log/Log.db";
    // Compared through canonical paths because fileName() may keep the "./" of the setting. Both
    // files exist at this point, which canonicalFilePath needs.
    EXPECT_EQ(QFileInfo(log.fileName()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    EXPECT_EQ(text(linesOnDisk(file)), text(QStringList{CompactionDone}));

    log.WriteLog(QStringLiteral("Lancement"));
    log.open(QStringLiteral(".\\Log\\Log.mdb"));
    // Newest first: the second open's compaction line, then "Lancement", then the first open's
    // compaction line.
    EXPECT_EQ(text(linesOnDisk(file)), text(QStringList({CompactionDone, "Lancement", CompactionDone})));
}

// The service's group reads the log (a monitoring user's "Status"), others do not, whatever the
// umask; a mode the administrator gave an existing file is kept.
TEST_F(OperationLogTest, CreatedFolderAndFileAreReadableByTheGroupOnly) {
    // A umask of 0002 would leave read bits for others, so 0750 and 0640 can only come from
    // OperationLog itself. The log is closed at the end of the block, before the mask is restored.
    const mode_t savedMask = ::umask(0002);
    {
        OperationLog log;
        log.open(QStringLiteral("./Journal/Log.db"));
        ASSERT_TRUE(log.IsLogOpen());
    }
    ::umask(savedMask);
    const auto modeOf = [](const QString &path) {
        // The 07777 mask keeps the permission bits together with setuid, setgid and sticky, and
        // drops the file-type bits. A failed stat gives -1, which never equals an expected mode.
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(folder + "Journal"), 0750);
    EXPECT_EQ(modeOf(folder + "Journal/Log.db"), 0640);

    // The administrator's tighter mode is set here, and the reopening below must not widen it back
    // to 0640.
    ASSERT_EQ(::chmod(QFile::encodeName(folder + "Journal/Log.db").constData(), 0600), 0);
    OperationLog().open(QStringLiteral("./Journal/Log.db"));
    EXPECT_EQ(modeOf(folder + "Journal/Log.db"), 0600);
}

TEST_F(OperationLogTest, AbsolutePathIsOpenedUnchanged) {
    // A second temporary folder, so the file lies outside the data folder. The missing "elsewhere"
    // folder must be created next to it, and nothing must appear under the data folder.
    const QString file = test::makeTempFolder() + "/elsewhere/journal.db";
    OperationLog log;
    log.open(file);
    EXPECT_EQ(log.fileName(), file);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(folder + "elsewhere"));
}

TEST_F(OperationLogTest, CompactionFailureIsTheFirstLineAndTheLogStillOpens) {
    // A damaged page in another table: compaction reads every page and fails, the log's own
    // table is untouched and keeps working.
    const QString file = folder + "damaged.db";
    // A fixed page size makes page offsets known. The 20000-byte blob makes Junk larger than one
    // page, so compaction has pages of Junk to read.
    execOn(file, {"PRAGMA page_size=4096", "CREATE TABLE Log (Date TEXT, Texte TEXT)",
                  "CREATE TABLE Junk (x)", "INSERT INTO Junk VALUES (randomblob(20000))"});
    {
        QFile raw(file);
        ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
        // Pages are numbered from 1, so page n starts at byte (n - 1) × 4096.
        ASSERT_TRUE(raw.seek(2 * 4096)); // page 3: the root of Junk
        raw.write(QByteArray(4096, '\x5A'));
    }
    OperationLog log;
    log.open(file);
    ASSERT_TRUE(log.IsLogOpen());
    const QStringList lines = linesOnDisk(file);
    // Exactly one line: the compaction error. No CompactionDone follows it.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Erreur lors du compactage des logs : ")) << lines[0].toStdString();
    // The SQLite message must follow the prefix, not be missing.
    EXPECT_GT(lines[0].size(), QStringLiteral("Erreur lors du compactage des logs : ").size());
}

// A damaged log used to stop the program at every start (a service restarting in a loop): it is
// set aside, and a new log says so in its first line.
TEST_F(OperationLogTest, DamagedFileIsSetAsideAndANewLogSaysSo) {
    // The fixed clock gives the set-aside copy a known name: 13/12/2026 09:05:07 becomes the
    // suffix "corrompu-2026-12-13-090507".
    setNow(QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7)));
    const QString file = folder + "notes.db";
    const QByteArray notes = QByteArray("These are notes, not a database.\n").repeated(64);
    {
        QFile text(file);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(notes);
    }
    OperationLog log;
    log.open(file);
    ASSERT_TRUE(log.IsLogOpen());
    log.WriteLog(QStringLiteral("Lancement"));

    // The new file holds only these two lines, newest first. The damage notice is its first line
    // and no compaction line follows it.
    EXPECT_EQ(text(linesOnDisk(file)),
              text(QStringList{"Lancement", "Fichier de log endommagé (file is not a database Unable to "
                                            "execute statement) : renommé en "
                                            "notes.db.corrompu-2026-12-13-090507, nouveau fichier de log "
                                            "commencé"}));
    QFile aside(folder + "notes.db.corrompu-2026-12-13-090507");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The set-aside copy has the same bytes as the original, so the file was renamed, not
    // rewritten.
    EXPECT_EQ(aside.readAll(), notes);

    // An empty name would be a temporary database that vanishes with the program.
    for (const QString &name : {QString(), QStringLiteral("  ")}) {
        // Both a null name and a blank one throw, and a log that was open before is left closed.
        EXPECT_THROW(log.open(name), Error);
        EXPECT_FALSE(log.IsLogOpen());
    }
}

// A log that another process holds locked: the lines go to standard error after one warning, the
// data folder gets the marker that Status reads, and the file is not tried again line after line
// (each try waited ten seconds: a run took 191 s). Once the file is writable, the marker goes.
TEST_F(OperationLogTest, LockedLogSendsLinesToStandardErrorAndLeavesTheMarker) {
    const QString file = folder + "Log/Log.db";
    // Opens and closes once so the file and its table exist for the holder connection below.
    OperationLog().open(QStringLiteral("./Log/Log.db"));
    {
        QSqlDatabase holder =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("log-holder"));
        holder.setDatabaseName(file);
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        // The exclusive transaction keeps every other connection from reading or writing the file
        // until the ROLLBACK below.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE"))) << lock.lastError().text().toStdString();

        OperationLog log;
        // Capture starts before open, because open prints the warning.
        testing::internal::CaptureStderr();
        log.open(QStringLiteral("./Log/Log.db"));
        log.WriteLog(QStringLiteral("AVAILPRO : 12 disponibilité(s) envoyée(s)"));
        log.WriteLog(QStringLiteral("Fin de la mise à jour"), LogKind::Error);
        const std::string err = testing::internal::GetCapturedStderr();
        // The log still counts as open even though its lines now go to standard error.
        EXPECT_TRUE(log.IsLogOpen());

        const QString reason = QStringLiteral("fichier verrouillé par un autre programme (database is "
                                              "locked Unable to execute statement)");
        // One warning naming the file and the reason, then the failed compaction, then each
        // written line once as plain text. The Error kind adds no prefix.
        EXPECT_EQ(err, ("Journal inaccessible (" + file + ") : " + reason +
                        "\nErreur lors du compactage des logs : database is locked Unable to fetch row"
                        "\nAVAILPRO : 12 disponibilité(s) envoyée(s)\nFin de la mise à jour\n")
                           .toStdString());
        QFile marker(folder + "Log.inaccessible");
        ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
        // The marker's first line holds the reason alone, without the path.
        EXPECT_EQ(QString::fromUtf8(marker.readLine()).trimmed(), reason);
        // Releasing the lock before the reopening below lets that open succeed and remove the
        // marker.
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
        lock.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("log-holder"));

    OperationLog again;
    again.open(QStringLiteral("./Log/Log.db"));
    EXPECT_FALSE(QFileInfo::exists(folder + "Log.inaccessible"));
    // Newest line: the compaction that now succeeds.
    EXPECT_EQ(linesOnDisk(file).value(0), CompactionDone);
}

// A FIFO in the log's place would hang the first read.
TEST_F(OperationLogTest, LogThatIsNotARegularFileIsNotOpened) {
    const QString file = folder + "Log.db";
    // Mode 0600 so only the test's user can use the FIFO. Reading it would block until a writer
    // came.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    OperationLog log;
    testing::internal::CaptureStderr();
    log.open(file);
    log.WriteLog(QStringLiteral("Lancement"));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        ("Journal inaccessible (" + file + ") : n'est pas un fichier ordinaire\nLancement\n").toStdString());
    EXPECT_TRUE(log.IsLogOpen());
}

TEST_F(OperationLogTest, LinesAreDurableAtOnceAndNothingIsWrittenOnceClosed) {
    OperationLog log;
    log.open(QStringLiteral("./Log/Log.db"));
    int written = 0;
    // Connected after open, so the compaction line written during open is not counted; only the
    // two WriteLog calls are.
    QObject::connect(&log, &OperationLog::lineWritten, [&written] { ++written; });
    const QString file = log.fileName();

    log.WriteLog(QStringLiteral("Debut de la mise à jour"));
    // Read through another connection right after each write, so each line must already be
    // committed when WriteLog returns.
    EXPECT_EQ(linesOnDisk(file).value(0), "Debut de la mise à jour");
    log.WriteLog(QStringLiteral("AVAILPRO : réponse reçue"));
    EXPECT_EQ(linesOnDisk(file).value(0), "AVAILPRO : réponse reçue");
    EXPECT_EQ(written, 2);

    log.close();
    EXPECT_FALSE(log.IsLogOpen());
    // After close, neither WriteLog nor PurgeLog(0) touches the file or emits lineWritten: the
    // three lines are the compaction line and the two written above.
    log.WriteLog(QStringLiteral("après la fermeture"));
    log.PurgeLog(0);
    EXPECT_EQ(linesOnDisk(file).size(), 3);
    EXPECT_EQ(written, 2);
}

TEST_F(OperationLogTest, PurgeDeletesLinesBeforeTheCutoffTimeOfDayIncluded) {
    const QDateTime now(QDate(2024, 3, 10), QTime(14, 30, 0));
    // The log is opened 30 days early, so its compaction line is also older than the cutoff.
    setNow(now.addDays(-30));
    OperationLog log;
    log.open(QStringLiteral("./Log/Log.db"));
    const struct {
        QDateTime when;
        QString text;
    } lines[] = {
        {now.addDays(-6).addSecs(-60), "avant la limite"},
        {now.addDays(-6).addSecs(60), "après la limite"},
        {now.addDays(-1), "hier"},
    };
    for (const auto &line : lines) {
        setNow(line.when);
        log.WriteLog(line.text);
    }
    setNow(now);
    // Six days before 10/03 14:30 is 04/03 14:30. The line at 14:29 that day and the compaction
    // line of 09/02 go, and the line at 14:31 stays: 2 deleted.
    log.PurgeLog(6);
    const QStringList left = linesOnDisk(log.fileName());
    EXPECT_EQ(text(left), text(QStringList({"2 ligne(s) de log purgée(s).", "hier", "après la limite"})));

    // Nothing older than the cutoff: no line.
    log.PurgeLog(6);
    // A purge that deletes nothing writes no line of its own.
    EXPECT_EQ(text(linesOnDisk(log.fileName())), text(left));
}

TEST_F(OperationLogTest, PurgeWithoutDelayLeavesItsOwnLineAsTheOldest) {
    const QDateTime start(QDate(2024, 3, 10), QTime(8, 0, 0));
    // Lines a millisecond apart: the compaction and "Debut" at .000, "Purge du" at .001, and the
    // purge at .002 with no delay deletes all three because it compares with millisecond
    // precision.
    setNow(start);
    OperationLog log;
    log.open(QStringLiteral("./Log/Log.db"));
    log.WriteLog(QStringLiteral("Debut de la mise à jour"));
    setNow(start.addMSecs(1));
    log.WriteLog(QStringLiteral("Purge du fichier de log"));
    setNow(start.addMSecs(2));
    log.PurgeLog(0);
    log.WriteLog(QStringLiteral("Purge terminée"));
    EXPECT_EQ(linesOnDisk(log.fileName()), QStringList({"Purge terminée", "3 ligne(s) de log purgée(s)."}));
}

TEST_F(OperationLogTest, ViewModelReadsNewestFirstInPagesAndFollowsWritesAndPurges) {
    const QDateTime now(QDate(2024, 3, 10), QTime(9, 15, 42, 123));
    // Opened a second earlier, so the compaction line sorts below every inserted line.
    setNow(now.addSecs(-1));
    OperationLog log;
    log.open(QStringLiteral("./Log/Log.db"));
    // Every line in the same millisecond: their order must still be the order of writing.
    const int total = 2 * LogViewModel::PageSize + 50;
    // One transaction, so all inserts commit together. dateText gives the same Date text
    // OperationLog writes, so these rows sort with its own lines.
    QStringList statements{"BEGIN"};
    for (int i = 0; i < total; ++i)
        statements << QStringLiteral("INSERT INTO Log (Date, Texte) VALUES ('%1', 'ligne %2')")
                          .arg(OperationLog::dateText(now))
                          .arg(i);
    statements << "COMMIT";
    execOn(log.fileName(), statements);

    LogViewModel model(log.fileName());
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal), "Date");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal), "Texte");
    // Only the first page is loaded before any fetchMore.
    EXPECT_EQ(model.rowCount(), LogViewModel::PageSize);
    while (model.canFetchMore())
        model.fetchMore();
    ASSERT_EQ(model.rowCount(), total + 1); // and the compaction line, the oldest
    for (int row = 0; row < total; ++row)
        ASSERT_EQ(model.index(row, 1).data().toString(), QStringLiteral("ligne %1").arg(total - 1 - row));
    EXPECT_EQ(model.index(total, 1).data().toString(), CompactionDone);
    // The displayed date drops the milliseconds, while EditRole returns the full moment with its
    // .123.
    EXPECT_EQ(model.index(0, 0).data().toString(), "10/03/2024 09:15:42");
    EXPECT_EQ(model.index(0, 0).data(Qt::EditRole).toDateTime(), now);

    // refresh runs on each written line, so the model shows the new row without another fetch.
    QObject::connect(&log, &OperationLog::lineWritten, &model, &LogViewModel::refresh);
    setNow(now.addSecs(1));
    log.WriteLog(QStringLiteral("nouvelle ligne"));
    EXPECT_EQ(model.rowCount(), total + 2);
    EXPECT_EQ(model.index(0, 1).data().toString(), "nouvelle ligne");

    // The clock goes back (the end of summer time, a correction): the lines written since sort
    // below the newest one held, among lines already read, and are shown all the same.
    setNow(now.addMSecs(-500));
    log.WriteLog(QStringLiteral("après le changement d'heure"));
    log.WriteLog(QStringLiteral("deuxième ligne après le changement d'heure"));
    while (model.canFetchMore())
        model.fetchMore();
    // The total lines, the compaction line, "nouvelle ligne" and the two written after the clock
    // went back.
    EXPECT_EQ(model.rowCount(), total + 4);
    QStringList held;
    for (int row = 0; row < model.rowCount(); ++row)
        held << model.index(row, 1).data().toString();
    EXPECT_TRUE(held.contains(QStringLiteral("après le changement d'heure")));
    EXPECT_TRUE(held.contains(QStringLiteral("deuxième ligne après le changement d'heure")));
    // "nouvelle ligne" still has the latest Date, so it stays first.
    EXPECT_EQ(held.first(), "nouvelle ligne");

    setNow(now.addDays(1));
    // A day later with no delay, every line held goes: total + 4. Only the purge line is left and
    // no page remains to fetch.
    log.PurgeLog(0);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 1).data().toString(),
              QStringLiteral("%1 ligne(s) de log purgée(s).").arg(total + 4));
    EXPECT_FALSE(model.canFetchMore());
}

// A file of the version before the kinds: its lines get the kind their words tell, once, and the
// journal shows them as it always did. The file stays the previous version's to read and write.
TEST_F(OperationLogTest, LinesOfThePreviousVersionGetTheirKindOnceAndKeepTheirLook) {
    const struct {
        QString text;
        int genre; // 0 information, 1 warning, 2 error, 3 alert
    } old[] = {
        {"Debut de la mise à jour", 0},
        {"Erreur : AVAILPRO : Connexion impossible à 127.0.0.1:18777 : le serveur ne répond pas.", 2},
        {"Erreur lors de la mise à jour du module AvailPro", 2},
        {"Erreur lors de la mise à jour", 2},
        {"Erreur lors du compactage des logs : database is locked", 2},
        {"Erreur lors de la recherche des modifications de planning", 2},
        {"AVAILPRO : error : 3,Invalid login,", 2},
        {"Impossible de mettre à jour le compteur Update: HTTP 500", 2},
        {"StackTrace: #0 velmora::ThreadFlux::run()", 2},
        {"CHAMONIX-RESA : surréservation : réservation R12, type DBL, nuit du 14/12/2026 : 0 chambre(s) "
         "libre(s) "
         "pour 1 demandée(s).",
         3},
        {"CHAMONIX-RESA : vérification de surréservation impossible : database is locked", 1},
        {"AVAILPRO : warning : 7,Rate missing,", 1},
        {"AVAILPRO : réservation internet en attente R4 (AvailPro) non déduite : colonne de type 5 inconnue.",
         1},
        {"AVAILPRO : réservation internet R-9 (AvailPro, n° 900) ignorée : 'x' n'est pas une date valide.",
         1},
        {"AVAILPRO : 30 disponibilité(s) mise(s) à jour avec succès.", 0},
        {"AVAILPRO : 1 réservation(s) internet en attente déduite(s) des disponibilités.", 0},
        {"Mise à jour interrompue à la demande de l'utilisateur", 0},
        {"Mises à jour automatiques désactivées", 0},
    };
    // The previous version's table, as it created it.
    const QString file = folder + "Log/Log.db";
    QDir().mkpath(folder + "Log");
    QStringList statements{"CREATE TABLE Log (Id INTEGER PRIMARY KEY, Date TEXT NOT NULL, Texte TEXT)",
                           "CREATE INDEX IX_Log_Date ON Log (Date)"};
    // Seconds :00 to :17 follow the array order, so date order is also the order of writing.
    // Quotes are doubled for the SQL literal.
    for (int i = 0; i < static_cast<int>(std::size(old)); ++i)
        statements << QStringLiteral("INSERT INTO Log (Date, Texte) VALUES ('2026-12-12 08:00:%1.000', '%2')")
                          .arg(i, 2, 10, QLatin1Char('0'))
                          .arg(QString(old[i].text).replace("'", "''"));
    execOn(file, statements);

    // Opened the next day, so the compaction line comes after all old lines and gets kind 0.
    setNow(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
    OperationLog log;
    log.open(file);
    QList<QPair<QString, int>> expected;
    for (const auto &line : old)
        expected.append({line.text, line.genre});
    expected.append({CompactionDone, 0});
    EXPECT_EQ(kindsOnDisk(file), expected);

    // Written with its kind, which its words do not tell: it keeps it at the next opening.
    const QString skipped = QStringLiteral("Une autre mise à jour est en cours pour ce dossier de données.");
    log.WriteLog(skipped, LogKind::Warning);
    log.close();
    // The previous version reads the file and writes to it again.
    execOn(file,
           {"SELECT Date, Texte FROM Log ORDER BY Date DESC",
            "INSERT INTO Log (Date, Texte) VALUES ('2026-12-13 09:30:00.000', 'Erreur : AVAILPRO : refus')"});
    setNow(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    log.open(file);
    expected.append({skipped, 1});
    expected.append({"Erreur : AVAILPRO : refus", 2});
    expected.append({CompactionDone, 0});
    EXPECT_EQ(kindsOnDisk(file), expected);

    // The journal: errors red with an icon, warnings orange and alerts purple with one, the rest
    // plain.
    LogViewModel model(file);
    JournalLookModel look;
    look.setSourceModel(&model);
    ASSERT_EQ(look.rowCount(), expected.size());
    for (int row = 0; row < look.rowCount(); ++row) {
        // The model reads newest first, so row 0 matches the last expected entry.
        const auto &[text, genre] = expected.at(expected.size() - 1 - row); // newest first
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(look.index(row, LogViewModel::TextColumn).data().toString(), text);
        // Colour is read on the date column and the icon on the text column, so each role is
        // checked on a different column.
        const QVariant colour = look.index(row, LogViewModel::DateColumn).data(Qt::ForegroundRole);
        const QIcon icon = look.index(row, LogViewModel::TextColumn).data(Qt::DecorationRole).value<QIcon>();
        switch (genre) {
        case 2:
            EXPECT_EQ(colour.value<QColor>(), QColor(QStringLiteral("#d01c1c")));
            EXPECT_FALSE(icon.isNull());
            break;
        case 1:
            EXPECT_EQ(colour.value<QColor>(), QColor(QStringLiteral("#d07000")));
            EXPECT_FALSE(icon.isNull());
            break;
        case 3:
            EXPECT_EQ(colour.value<QColor>(), QColor(QStringLiteral("#8e24aa")));
            EXPECT_FALSE(icon.isNull());
            break;
        default:
            EXPECT_FALSE(colour.isValid());
            EXPECT_TRUE(icon.isNull());
        }
    }
}

} // namespace
