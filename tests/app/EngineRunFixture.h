#pragma once

#include "SchedulerFakes.h"
#include "ShellTestSetup.h"

#include "app/Engine.h"
#include "app/RunScheduler.h"
#include "app/UpdateRun.h"
#include "support/TestDatabase.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace velmora::test {

// The engine on the test's thread, on a data folder whose channels are the simulator and whose
// hotel database is on the engine of the parameter; the clock is the test's, at t(0) when
// automatic updates are switched on. Both channels upload one day of the rooms' first type
// column, not optimised; the hotel has two DBL rooms on it.
class EngineRunTest : public ::testing::TestWithParam<velmora::test::Engine> {
protected:
    static inline const QString Report = QStringLiteral("Compteur Update mis à jour avec succès.");
    // The counter report's query up to its counts: the test installation, version 1.0.0.
    static inline const QString ReportOf =
        QStringLiteral("ID=C42&OWNER=H%C3%B4tel%20du%20Lac&VERSION=01.00.0&");
    static inline const QString End = QStringLiteral("Fin de la mise à jour");
    static inline const QString ChamonixStart =
        QStringLiteral("Début de la mise à jour du module Chamonix-Resa");
    static inline const QString ChamonixDone =
        QStringLiteral("Mise à jour du module Chamonix-Resa terminée avec succès");
    static inline const QString AvailProStart = QStringLiteral("Debut de la mise à jour du module AvailPro");
    static inline const QString AvailProDone =
        QStringLiteral("Mise à jour du module AvailPro terminée avec succès");

    // 2026-12-12 10:00:00 plus some seconds: the moments of the settable clock.
    static QDateTime t(int seconds);
    // Each line against the expected one, the line's number in the message.
    static void expectLines(const QStringList &actual, const QStringList &expected);

    void SetUp() override;
    void TearDown() override;

    // Set by a derived fixture's constructor: the settings file's BookingsFirst=0.
    bool bookingsFirst = true;
    // Set by a derived fixture's constructor: more keys of the settings file's "DataModule"
    // section (the channels' section too, the test database having no identifier).
    QList<std::pair<QString, QString>> dataModuleKeys;

    void hotel(const QString &sql);
    QVariant scalarOnHotel(const QString &sql);
    void recordChange(int id, const char *kind, const QDateTime &when);
    // A run of the kind, as the scheduler would post it: its look's reference and failure memory
    // come from `looks`, which takes its result.
    UpdateRunResult run(RunKind kind);
    // "Mettre à jour": a full run, not scheduled, automatic updates off.
    UpdateRunResult runFull();
    int requestsTo(const QString &path) const;
    int uploads() const;
    int downloads() const;
    int reports() const;
    // The paths of the channels' requests, in arrival order (the maker's server left out).
    QStringList channelRequests() const;
    // The quantity the last UpdateInventory to `channel` sent for `type` on `day`; -1 when none.
    int lastSent(const QString &channel, const QString &type, const QDate &day) const;
    QString databaseLine() const;

    QDateTime now = t(0);
    sim::ChannelSimulator simulator;
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<ShellSetup> setup;
    std::unique_ptr<velmora::Engine> engine = std::make_unique<velmora::Engine>();
    EngineStart start;
    QStringList log;
    // The looks' reference and failure memory, as the program's scheduler keeps them; it posts
    // nothing itself: the test runs the engine.
    RecordedRuns posted;
    std::unique_ptr<RunScheduler> looks;
};

} // namespace velmora::test
