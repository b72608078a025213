#include "ShellTestSetup.h"

#include "app/DataFolderLock.h"
#include "common/ChannelSettings.h"
#include "support/TestApplication.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QXmlStreamReader>
#include <csignal>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using sim::ChannelSimulator;

namespace {

// Log lines as the program mirrors them: "yyyy-MM-dd HH:mm:ss text", the date part dropped.
QStringList mirroredTexts(const QString &output) {
    static const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)$"));
    QStringList texts;
    for (const QString &text : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            texts << match.captured(1);
    }
    return texts;
}

bool waitForOutput(QProcess &process, QString &output, const QString &text, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(text) && timer.elapsed() < timeoutMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        output += QString::fromUtf8(process.readAllStandardOutput());
    }
    return output.contains(text);
}

// Both channels on the rooms' first type and the reactive mode on with the given [Form] keys;
// then the headless program started, past the second in which it switched automatic updates on
// (recorded changes are kept to the second).
void startReactiveHeadless(QProcess &process, QString &output, const ShellSetup &setup,
                           const QByteArray &formKeys) {
    {
        QFile settings(setup.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        QByteArray text = settings.readAll();
        settings.close();
        text.replace("[FormModules]\n", "[FormModules]\ncbxAvailProTypeChambre_Text=Type1\n"
                                        "cbxChamonixResaTypeChambre_Text=Type1\n");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(text + "\n[Form]\nactState_Checked=True\ncbxReactive_Checked=True\n" + formKeys);
    }
    startProgram(process, setup.folder, {QStringLiteral("Headless")});
    ASSERT_TRUE(waitForOutput(process, output, QStringLiteral("Mises à jour automatiques activées"), 30000))
        << output.toStdString() << process.readAllStandardError().toStdString();
    QTest::qWait(1100);
}

TEST(HeadlessProgram, RunExitsWithTheRunsOutcome) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);

    {
        // The schedule is the tray window's: the run must leave it as the file holds it, even in
        // a spelling the window would write otherwise.
        QFile settings(setup.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::Append));
        settings.write("\n[Form]\nedtValue_Value=20.5\n");
    }
    ProgramResult result = runProgram(setup.folder, {QStringLiteral("Run")});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const QStringList texts = mirroredTexts(result.standardOutput);
    for (const QString &expected :
         {QStringLiteral("Compactage des logs effectué avec succès"),
          QStringLiteral("Debut de la mise à jour"),
          QStringLiteral("Mise à jour du module AvailPro terminée avec succès"),
          QStringLiteral("Fin de la mise à jour"), QStringLiteral("Compteur Update mis à jour avec succès."),
          QStringLiteral("Sauvegarde de la configuration")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString() << "\n"
                                              << result.standardOutput.toStdString();
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Arret du programme Velmora Tarvix - Version ")));
    EXPECT_EQ(simulator.requests(ChannelSimulator::reportPath()).size(), 1);
    // The settings were saved, still private to their owner (they hold the channel passwords).
    EXPECT_EQ(QFile::permissions(setup.settingsFile()) & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions{});
    QFile settings(setup.settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray saved = settings.readAll();
    EXPECT_TRUE(saved.contains("edtValue_Value=20.5")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("cmbFrequency_ItemIndex")) << "no [Form] written by the run";
    settings.close();

    // Another program holds the data folder: the run is skipped and counts as failed.
    DataFolderLock other(setup.folder + QStringLiteral("/UpdateRun.lock"));
    ASSERT_TRUE(other.tryLock());
    simulator.clearRequests();
    result = runProgram(setup.folder, {QStringLiteral("Run")});
    EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
    EXPECT_TRUE(mirroredTexts(result.standardOutput)
                    .contains(QStringLiteral(
                        "Erreur : Une autre mise à jour est en cours pour ce dossier de données.")))
        << result.standardOutput.toStdString();
    EXPECT_TRUE(simulator.requests(ChannelSimulator::updateInventoryPath(ChamonixResaId)).isEmpty());
}

// A log the program may not write (here made immutable, which stops root too): the run sends
// and stores as usual, its lines on standard error, and Status says why the log is out of reach.
TEST(HeadlessProgram, RunGoesOnWhenTheLogIsReadOnly) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    const QString logFile = setup.folder + QStringLiteral("/Log/Log.db");
    ASSERT_EQ(runProgram(setup.folder, {QStringLiteral("Run")}).exitCode, 0);
    const auto immutable = [&logFile](bool on) {
        return QProcess::execute(QStringLiteral("chattr"),
                                 {on ? QStringLiteral("+i") : QStringLiteral("-i"), logFile});
    };
    if (immutable(true) != 0)
        GTEST_SKIP() << "chattr +i is not allowed here";
    simulator.clearRequests();
    const ProgramResult result = runProgram(setup.folder, {QStringLiteral("Run")});
    const ProgramResult status = runProgram(setup.folder, {QStringLiteral("Status")});
    ASSERT_EQ(immutable(false), 0);

    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(simulator.requests(ChannelSimulator::updateInventoryPath(AvailProId)).size(), 1);
    EXPECT_TRUE(result.standardError.contains(
        QStringLiteral("Journal inaccessible (%1) : fichier en lecture seule").arg(logFile)))
        << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("\nFin de la mise à jour\n")))
        << result.standardError.toStdString();
    EXPECT_EQ(status.exitCode, 1) << status.standardOutput.toStdString();
    EXPECT_TRUE(status.standardOutput.startsWith(
        QStringLiteral("VELMORA WARNING - journal inaccessible : fichier en lecture seule")))
        << status.standardOutput.toStdString();
}

// The log out of reach used to stop the sync: a locked log made a run of 191 s that sent
// nothing, a damaged one made every start fail (exit 2). The run goes on, its lines on standard
// error, and Status says the log is out of reach.
TEST(HeadlessProgram, RunGoesOnWhenTheLogIsLockedOrDamaged) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    const QString logFile = setup.folder + QStringLiteral("/Log/Log.db");
    ASSERT_EQ(runProgram(setup.folder, {QStringLiteral("Run")}).exitCode, 0);

    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(logFile);
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        simulator.clearRequests();
        const ProgramResult result = runProgram(setup.folder, {QStringLiteral("Run")});
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        EXPECT_EQ(simulator.requests(ChannelSimulator::updateInventoryPath(AvailProId)).size(), 1);
        EXPECT_TRUE(result.standardError.contains(
            QStringLiteral("Journal inaccessible (%1) : fichier verrouillé par un autre programme")
                .arg(logFile)))
            << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.contains(QStringLiteral("\nFin de la mise à jour\n")))
            << result.standardError.toStdString();
        // The history shares the log's file: its failure is said where it can be read.
        EXPECT_TRUE(result.standardError.contains(QStringLiteral(
            "\nErreur lors de l'ouverture de l'historique des mises à jour : database is locked")))
            << result.standardError.toStdString();
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
        lock.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    {
        const ProgramResult status = runProgram(setup.folder, {QStringLiteral("Status")});
        EXPECT_EQ(status.exitCode, 1) << status.standardOutput.toStdString();
        EXPECT_TRUE(status.standardOutput.startsWith(QStringLiteral(
            "VELMORA WARNING - journal inaccessible : fichier verrouillé par un autre programme")))
            << status.standardOutput.toStdString();
    }

    {
        QFile damaged(logFile);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(QByteArray("not a database\n").repeated(400));
    }
    const ProgramResult result = runProgram(setup.folder, {QStringLiteral("Run")});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const QStringList aside =
        QDir(setup.folder + QStringLiteral("/Log")).entryList({QStringLiteral("Log.db.corrompu-*")});
    EXPECT_EQ(aside.size(), 1);
    EXPECT_TRUE(mirroredTexts(result.standardOutput)
                    .value(0)
                    .startsWith(QStringLiteral("Fichier de log endommagé (file is not a database")))
        << result.standardOutput.toStdString();
    const ProgramResult status = runProgram(setup.folder, {QStringLiteral("Status")});
    EXPECT_EQ(status.exitCode, 0) << status.standardOutput.toStdString();
}

// A Run held by the window's single-instance rule ended at once, doing and saying nothing, while
// another ran: a run of another data folder is one of its own; one of the same folder meets the
// folder's lock.
TEST(HeadlessProgram, RunsOfTwoDataFoldersBothRunAndOneFolderKeepsItsLock) {
    ensureApplication();
    ChannelSimulator first;
    ShellSetup firstSetup(first);
    sim::SimulatedResponse stuck;
    stuck.delayMs = 60000;
    first.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), stuck);
    QProcess running;
    startProgram(running, firstSetup.folder, {QStringLiteral("Run")});
    ASSERT_TRUE(first.waitForRequests(ChannelSimulator::getBookingPath(ChamonixResaId), 1, 30000));

    ChannelSimulator second;
    ShellSetup secondSetup(second);
    ProgramResult result = runProgram(secondSetup.folder, {QStringLiteral("Run")});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(second.requests(ChannelSimulator::updateInventoryPath(AvailProId)).size(), 1);
    EXPECT_TRUE(mirroredTexts(result.standardOutput).contains(QStringLiteral("Fin de la mise à jour")))
        << result.standardOutput.toStdString();

    result = runProgram(firstSetup.folder, {QStringLiteral("Simulate")});
    EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
    EXPECT_TRUE(mirroredTexts(result.standardOutput)
                    .contains(QStringLiteral(
                        "Erreur : Une autre mise à jour est en cours pour ce dossier de données.")))
        << result.standardOutput.toStdString();

    ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(10000));
}

TEST(HeadlessProgram, StopSignalEndsARunInTransferWithTheNormalShutdown) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    sim::SimulatedResponse stuck;
    stuck.delayMs = 60000;
    // The run's first exchange: Chamonix-Resa's bookings.
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), stuck);

    QProcess process;
    startProgram(process, setup.folder, {QStringLiteral("Run")});
    ASSERT_TRUE(simulator.waitForRequests(ChannelSimulator::getBookingPath(ChamonixResaId), 1, 30000));
    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(process.exitCode(), 1);
    const QStringList texts = mirroredTexts(QString::fromUtf8(process.readAllStandardOutput()));
    EXPECT_TRUE(texts.contains(QStringLiteral("Mise à jour interrompue à la demande de l'utilisateur")))
        << texts.join('\n').toStdString();
    // Both downloads went side by side; nothing was uploaded.
    EXPECT_FALSE(texts.contains(QStringLiteral("AVAILPRO : envoi des disponibilités en cours...")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Mise à jour du module AvailPro terminée avec succès")));
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Arret du programme Velmora Tarvix - Version ")));
}

// A service stop while the program starts (here: waiting for the maker's configuration) is kept
// and ends the program through its shutdown once the start-up is over.
TEST(HeadlessProgram, StopSignalDuringTheStartUpEndsThroughTheShutdown) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    sim::SimulatedResponse slow;
    slow.delayMs = 2000;
    simulator.setResponse(ChannelSimulator::configPath(), slow);
    QProcess process;
    startProgram(process, setup.folder, {QStringLiteral("Headless")});
    ASSERT_TRUE(simulator.waitForRequests(ChannelSimulator::configPath(), 1, 30000));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QStringList texts = mirroredTexts(QString::fromUtf8(process.readAllStandardOutput()));
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_FALSE(texts.contains(QStringLiteral("Debut de la mise à jour"))) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Arret du programme Velmora Tarvix - Version ")));
}

TEST(HeadlessProgram, HeadlessStopsCleanlyOnSigterm) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    QProcess process;
    startProgram(process, setup.folder, {QStringLiteral("Headless")});
    QString output;
    ASSERT_TRUE(
        waitForOutput(process, output, QStringLiteral("Mises à jour automatiques désactivées"), 30000))
        << output.toStdString() << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    output += QString::fromUtf8(process.readAllStandardOutput());
    const QStringList texts = mirroredTexts(output);
    ASSERT_GE(texts.size(), 2);
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Lancement du programme Velmora Tarvix - Version ") +
        texts.last().mid(QStringLiteral("Arret du programme Velmora Tarvix - Version ").size())));
    EXPECT_EQ(texts[texts.size() - 2], QStringLiteral("Sauvegarde de la configuration"));
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Arret du programme Velmora Tarvix - Version ")));
    // A service whose automatic updates are off sends nothing: a warning, not a line of information.
    EXPECT_TRUE(
        texts.contains(QStringLiteral("Attention : les mises à jour automatiques sont désactivées dans "
                                      "%1/VelmoraTarvix.ini ([Form] actState_Checked) : ce service "
                                      "n'enverra rien aux canaux. Activez-les dans la fenêtre, ou "
                                      "relancez velmora-tarvix Setup.")
                           .arg(setup.folder)))
        << texts.join('\n').toStdString();
}

TEST(HeadlessProgram, ReactiveModePushesAPlanningChangeWithTheBookingsDownloadedFirst) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // One double room, free until the front desk books it for tonight.
    setup.sqlOnHotel(QStringLiteral("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, "
                                    "dtDebutValiditeChambre, dtFinValiditeChambre) values "
                                    "(1, '101', 'DBL', '2020-01-01 00:00:00', '2099-01-01 00:00:00')"));
    setup.sqlOnHotel(
        QStringLiteral("insert into t_Partenaire (IdPartenaire, txtNomPartenaire) values (1, 'Comptoir')"));
    QProcess process;
    QString output;
    ASSERT_NO_FATAL_FAILURE(startReactiveHeadless(
        process, output, setup, "edtReactiveDelay_Value=10\nedtReactivePull_Value=1\nFormVersion=1\n"));

    // A booking waits at AvailPro; the look's cycle downloads it before it uploads.
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId),
                          {200, {}, ShellSetup::bookings({{"R77", "Create"}})});
    QElapsedTimer sinceChange;
    sinceChange.start();
    setup.sqlOnHotel(
        QStringLiteral("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour) values (1, 1, 'C')"));
    setup.sqlOnHotel(
        QStringLiteral("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, dtFinResa) "
                       "values (1, 1, 1, '%1 00:00:00', '%2 00:00:00')")
            .arg(today, QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"))));
    setup.sqlOnHotel(QStringLiteral("insert into t_Modification values (1, 'Création réservation', '%1')")
                         .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));

    const QString inventory = ChannelSimulator::updateInventoryPath(AvailProId);
    ASSERT_TRUE(simulator.waitForRequests(inventory, 1, 20000 - int(sinceChange.elapsed())))
        << output.toStdString();
    EXPECT_LE(sinceChange.elapsed(), 20000);
    const QByteArray tonight = "<availability date=\"" + today.toUtf8() + "\" quantity=\"0\"/>";
    EXPECT_TRUE(simulator.requests(inventory).first().body.contains(tonight))
        << simulator.requests(inventory).first().body.toStdString();
    // The bookings came first: stored before the upload went out.
    QStringList order;
    for (const sim::RecordedRequest &request : simulator.requests())
        order << request.path;
    const qsizetype download = order.indexOf(ChannelSimulator::getBookingPath(AvailProId));
    EXPECT_NE(download, -1);
    EXPECT_LT(download, order.indexOf(inventory));
    EXPECT_EQ(setup
                  .selectOnHotel(QStringLiteral("select txtReferenceSejourInternet from t_SejourInternet "
                                                "where txtReferenceSejourInternet like '%R77%'"))
                  .size(),
              1);

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    output += QString::fromUtf8(process.readAllStandardOutput());
    const QStringList texts = mirroredTexts(output);
    EXPECT_EQ(texts.count(QStringLiteral("Modification de planning détectée : envoi des disponibilités")), 1)
        << output.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Debut de la mise à jour")));
}

// Within seconds from one channel to the other: with a look every 2 s and a pull every 15 s, a
// booking that AvailPro starts serving is downloaded by the next pull, whose cycle uploads at
// once, so Chamonix-Resa's next UpdateInventory holds the room back.
TEST(HeadlessProgram, BookingSoldOnOneChannelLowersTheOthersCountWithinSeconds) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    const QDate today = QDate::currentDate();
    // Two double rooms, both free tonight.
    for (int room : {1, 2})
        setup.sqlOnHotel(QStringLiteral("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, "
                                        "dtDebutValiditeChambre, dtFinValiditeChambre) values "
                                        "(%1, '10%1', 'DBL', '2020-01-01 00:00:00', '2099-01-01 00:00:00')")
                             .arg(room));
    setup.sqlOnHotel(QStringLiteral("update t_Sequence set IdSequence = 2")); // the rooms' identifiers
    QProcess process;
    QString output;
    ASSERT_NO_FATAL_FAILURE(startReactiveHeadless(
        process, output, setup, "edtReactiveDelay_Value=2\nedtReactivePullSeconds_Value=15\n"));

    // A planning change: the next look's cycle sends Chamonix-Resa both rooms.
    const QString chamonix = ChannelSimulator::updateInventoryPath(ChamonixResaId);
    const auto tonight = [&today](int quantity) {
        return QStringLiteral("<availability date=\"%1\" quantity=\"%2\"/>")
            .arg(today.toString(Qt::ISODate))
            .arg(quantity)
            .toUtf8();
    };
    setup.sqlOnHotel(QStringLiteral("insert into t_Modification values (1, 'Mise à jour réservation', '%1')")
                         .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    ASSERT_TRUE(simulator.waitForRequests(chamonix, 1, 15000)) << output.toStdString();
    EXPECT_TRUE(simulator.requests(chamonix).first().body.contains(tonight(2)))
        << simulator.requests(chamonix).first().body.toStdString();
    // A change dated in the second its push started is pushed again by the next look, and that
    // look would download the booking in place of the pull this test is about.
    setup.sqlOnHotel(QStringLiteral("delete from t_Modification"));

    // AvailPro sells one of them.
    QElapsedTimer sinceSale;
    sinceSale.start();
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId),
                          {200, {}, ShellSetup::roomBookings({"A9"}, "DBL", today)});
    ASSERT_TRUE(simulator.waitForRequests(chamonix, 2, 25000)) << output.toStdString();
    EXPECT_LE(sinceSale.elapsed(), 25000);
    EXPECT_TRUE(simulator.requests(chamonix).at(1).body.contains(tonight(1)))
        << simulator.requests(chamonix).at(1).body.toStdString();

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    output += QString::fromUtf8(process.readAllStandardOutput());
    const QStringList texts = mirroredTexts(output);
    // The cycle that uploaded it was a pull's, because of the booking.
    const qsizetype newBookings =
        texts.indexOf(QStringLiteral("Nouvelles réservations internet : envoi des disponibilités"));
    ASSERT_NE(newBookings, -1) << output.toStdString();
    QString cycle;
    for (qsizetype i = newBookings; i >= 0 && cycle.isEmpty(); --i)
        if (texts[i].startsWith(QStringLiteral("Récupération programmée")) ||
            texts[i].startsWith(QStringLiteral("Modification de planning détectée")))
            cycle = texts[i];
    EXPECT_EQ(cycle, QStringLiteral("Récupération programmée des réservations"));
    EXPECT_FALSE(texts.contains(QStringLiteral("Debut de la mise à jour")));
}

// The counts of a simulation file, one line per room: "DBL 0 0 1" (the quantities in the
// document's order).
QStringList simulatedCounts(const QString &file) {
    QFile document(file);
    if (!document.open(QIODevice::ReadOnly))
        return {QStringLiteral("missing: ") + file};
    QXmlStreamReader xml(&document);
    QStringList lines;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("room"))
            lines << xml.attributes().value(QLatin1String("id")).toString();
        else if (xml.name() == QLatin1String("availability") && !lines.isEmpty())
            lines.last() += QLatin1Char(' ') + xml.attributes().value(QLatin1String("quantity")).toString();
    }
    return lines;
}

// AvailPro_RoomsKeptBack=1: every count sent to AvailPro is the hotel's (after the hold-back) less
// one, never below 0; Chamonix-Resa, without the key, gets the hotel's counts.
TEST(HeadlessProgram, SimulationSendsAvailProOneRoomLessWhenOneIsKeptBack) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    const QDate today = QDate::currentDate();
    const auto night = [&today](int offset) {
        return today.addDays(offset).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    };
    // Rooms 1 and 2 DBL, 3 SGL; over tonight, tomorrow and the night after, the hotel has
    //   DBL: 1 (room 1 taken), 0 (both taken), 2 less a pending Chamonix-Resa booking: 1
    //   SGL: 1, 0 (room 3 taken), 1
    for (const auto &[room, type] : {std::pair{1, "DBL"}, std::pair{2, "DBL"}, std::pair{3, "SGL"}})
        setup.sqlOnHotel(QStringLiteral("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, "
                                        "dtDebutValiditeChambre, dtFinValiditeChambre) values "
                                        "(%1, '10%1', '%2', '2020-01-01 00:00:00', '2099-01-01 00:00:00')")
                             .arg(room)
                             .arg(QLatin1String(type)));
    setup.sqlOnHotel(
        QStringLiteral("insert into t_Partenaire (IdPartenaire, txtNomPartenaire) values (1, 'Comptoir')"));
    const struct { int room, first, nights; } stays[] = {{1, 0, 2}, {2, 1, 1}, {3, 1, 1}};
    int id = 10;
    for (const auto &stay : stays) {
        ++id;
        setup.sqlOnHotel(
            QStringLiteral(
                "insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour) values (%1, 1, 'C')")
                .arg(id));
        setup.sqlOnHotel(
            QStringLiteral("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, dtFinResa) "
                           "values (%1, %1, %2, '%3', '%4')")
                .arg(id)
                .arg(stay.room)
                .arg(night(stay.first), night(stay.first + stay.nights)));
    }
    setup.sqlOnHotel(QStringLiteral("update t_Sequence set IdSequence = 20"));
    // Downloaded, not yet taken in: held back from both channels before AvailPro's room is kept.
    setup.sqlOnHotel(
        QStringLiteral("insert into t_SejourInternet (IdSejourInternet, bolActifSejourInternet, "
                       "txtActionSejourInternet, txtReferenceSejourInternet, txtDistributeurSejourInternet, "
                       "intTypeChambreSejourInternet, memXMLSejourInternet) values (1, 1, 'Create', 'CR-9', "
                       "'Chamonix-Resa', 1, '<booking id=\"CR-9\" action=\"Create\"><rooms><room id=\"DBL\">"
                       "<stays><stay date=\"%1\" quantity=\"1\" unitPrice=\"90.00\"/></stays></room></rooms>"
                       "</booking>')")
            .arg(today.addDays(2).toString(Qt::ISODate)));
    {
        QFile settings(setup.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        QByteArray text = settings.readAll();
        settings.close();
        text.replace("[DataModule]\n", "[DataModule]\nAvailPro_RoomsKeptBack=1\n");
        text.replace("[FormModules]\n",
                     "[FormModules]\ncbxAvailProTypeChambre_Text=Type1\nedtAvailProNbJour_Value=3\n"
                     "cbxChamonixResaTypeChambre_Text=Type1\nedtChamonixResaNbJour_Value=3\n");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(text);
    }

    const ProgramResult result = runProgram(setup.folder, {QStringLiteral("Simulate")});
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput.toStdString()
                                  << result.standardError.toStdString();
    EXPECT_EQ(simulatedCounts(setup.folder + QStringLiteral("/UpdateInventory_AVAILPRO.xml")),
              QStringList({"DBL 0 0 0", "SGL 0 0 0"}));
    EXPECT_EQ(simulatedCounts(setup.folder + QStringLiteral("/UpdateInventory_CHAMONIX-RESA.xml")),
              QStringList({"DBL 1 0 1", "SGL 1 0 1"}));
    // The key stays as the administrator wrote it.
    QFile settings(setup.settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("AvailPro_RoomsKeptBack=1\n"));
}

// AvailPro answering every upload with HTTP 500 for a minute after one planning change, the look
// every 2 s: 26 full cycles in that minute, 26 uploads to each channel and 26 counter reports.
// Now AvailPro is tried again after 30 s, then after 1 minute, when it answers again;
// Chamonix-Resa gets the change once; the cycles that only repeat the failure report nothing.
TEST(HeadlessProgram, ChannelRefusingUploadsIsTriedAgainAfterWaitsNotAtEveryLook) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    setup.sqlOnHotel(QStringLiteral("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, "
                                    "dtDebutValiditeChambre, dtFinValiditeChambre) values "
                                    "(1, '101', 'DBL', '2020-01-01 00:00:00', '2099-01-01 00:00:00')"));
    setup.sqlOnHotel(QStringLiteral("update t_Sequence set IdSequence = 1"));
    QProcess process;
    QString output;
    ASSERT_NO_FATAL_FAILURE(startReactiveHeadless(
        process, output, setup, "edtReactiveDelay_Value=2\nedtReactivePullSeconds_Value=3600\n"));
    const QString availPro = ChannelSimulator::updateInventoryPath(AvailProId);
    const QString chamonix = ChannelSimulator::updateInventoryPath(ChamonixResaId);
    simulator.setResponse(availPro, {500, {}, "busy"});
    simulator.clearRequests();

    setup.sqlOnHotel(QStringLiteral("insert into t_Modification values (1, 'Création réservation', '%1')")
                         .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    QElapsedTimer refusing;
    refusing.start();
    ASSERT_TRUE(simulator.waitForRequests(availPro, 1, 15000)) << output.toStdString();
    // A minute of refusals, the program's lines read as they come.
    waitForOutput(process, output, QStringLiteral("never written"), int(60000 - refusing.elapsed()));
    const qsizetype refused = simulator.requests(availPro).size();
    simulator.setResponse(availPro, {200, {}, "<message><success/></message>"});
    // The next attempt comes within its wait (1 minute after the second failure), and goes through.
    ASSERT_TRUE(simulator.waitForRequests(availPro, int(refused) + 1, 70000)) << output.toStdString();
    waitForOutput(process, output, QStringLiteral("never written"), 5000);

    EXPECT_LE(simulator.requests(availPro).size(), 8);
    EXPECT_LE(simulator.requests(chamonix).size(), 2);
    EXPECT_LE(simulator.requests(ChannelSimulator::reportPath()).size(), 4);

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    output += QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(
        mirroredTexts(output).contains(QStringLiteral("Mise à jour du module AvailPro terminée avec succès")))
        << output.toStdString();
}

} // namespace
