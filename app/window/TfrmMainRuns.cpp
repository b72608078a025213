// The window's side of the scheduling: it hands the RunScheduler the user's commands and shows
// what comes of them (the actions' state, the locked groups, the icon's animation).
#include "app/window/TfrmMain.h"

#include "app/RunScheduler.h"
#include "app/window/StatusPage.h"
#include "app/window/TrayStatus.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>

namespace velmora {

bool TfrmMain::IsAutoUpdateActive() const {
    return actState->isChecked();
}

void TfrmMain::SetAutoUpdateState(bool value) {
    m_scheduler->setAutoUpdate(value);
    updateActions();
    lockGroups();
    showNextRun();
}

void TfrmMain::showNextRun() {
    m_statusPage->showNextRun(m_scheduler->nextRun(), m_scheduler->isAutoUpdateOn());
}

void TfrmMain::lockGroups() {
    ui.cbxState->setChecked(actState->isChecked());
    ui.cbxState->setEnabled(actState->isEnabled());
    const bool editable = !actState->isChecked() && ui.cbxState->isEnabled();
    ui.gbxFrequency->setEnabled(editable);
    ui.gbxDay->setEnabled(editable);
    ui.gbxModules->setEnabled(editable);
}

void TfrmMain::updateActions() {
    const bool running = isRunInProgress();
    actUpdate->setEnabled(!running);
    actSimulate->setEnabled(!running);
    actState->setEnabled(!running);
    actStop->setEnabled(running);
}

void TfrmMain::ExecuteUpdate(bool scheduled, bool simulation) {
    // The run writes the automatic-updates lines itself (it is the log's writer); the window
    // follows its start and end through the scheduler's signals.
    m_scheduler->startRun(scheduled, simulation);
}

bool TfrmMain::isRunInProgress() const {
    return m_scheduler->isRunning();
}

QDateTime TfrmMain::lastActivation() const {
    return m_scheduler->lastActivation();
}

void TfrmMain::connectScheduler() {
    connect(m_scheduler, &RunScheduler::runStarted, this, [this](const UpdateRunParameters &parameters) {
        guarded([this, &parameters] { runStarted(parameters); });
    });
    connect(m_scheduler, &RunScheduler::runEnded, this,
            [this](const UpdateRunResult &result) { guarded([this, &result] { runEnded(result); }); });
    // The scheduler has already written the error to the log.
    connect(m_scheduler, &RunScheduler::tickFailed, this,
            [this](const QString &message) { handleError(message, false); });
}

void TfrmMain::runStarted(const UpdateRunParameters &parameters) {
    // A reactive run does not animate the icon: a look every few seconds would keep it moving.
    if (parameters.kind == RunKind::Full)
        setAnimation(true);
    m_statusPage->runStarted(parameters.simulation);
    updateActions();
    lockGroups();
}

void TfrmMain::runEnded(const UpdateRunResult &result) {
    setAnimation(false);
    m_trayStatus->runFinished(result);
    updateActions();
    UpdateModulesVisibility(result.activation());
    lockGroups();
    showNextRun();
}

} // namespace velmora
