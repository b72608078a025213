#pragma once

#include "app/FormSettings.h"
#include "app/ModuleSettings.h"
#include "app/UpdateRun.h"
#include "app/window/TfrmMainControls.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace velmora {

class Engine;
class EngineThread;
class LogViewModel;
class RunScheduler;
class StatusPage;
class TrayStatus;
struct EngineStart;

// The program's only window. It lives in the notification area: the tray icon's menu opens it,
// starts runs and simulations, switches automatic updates and stops the program. Its controls
// hold the schedule and the channel grid that its RunScheduler reads, and it shows the operation
// log; the scheduling itself (the one-second clock, the run in progress, the reactive mode) is the
// RunScheduler's, which the window asks and follows. All database, log and network work is the
// engine's, on the engine thread: the window posts it and follows the engine's signals, so it
// stays responsive and the icon animates during a run.
//
// Its code, by job: TfrmMain.cpp (creation, actions, errors, the close protocol),
// TfrmMainRuns.cpp (the scheduler's commands and what the window shows of them),
// TfrmMainTray.cpp (tray icon, animation, caption), TfrmMainLayout.cpp (window events and the
// resize rule), TfrmMainSettings.cpp (controls to settings and back).
//
// Its children carry the names of the window's components (`actUpdate`, `timMain`, `cbxState`,
// ...): that is how a test or a tool reaches them.
//
// No exception leaves a slot of this window: every handler hands its error to `handleError`,
// which logs it and shows it, and the event loop goes on.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 740;
    static constexpr int DesignHeight = 325;
    static constexpr int DateColumnWidth = 120;
    static constexpr int TextColumnWidth = 490;

    // The window over a started engine (`start.logOpen` true): controls bound to the restored
    // settings, the grid following the channels' activation, the journal grid on `logFile`
    // (read through its own read-only connection), automatic updates set as restored (which
    // writes its log line and arms or disarms the scheduler). Raises when the log cannot be
    // read for the journal.
    TfrmMain(EngineThread &thread, Engine &engine, const EngineStart &start, const QString &logFile,
             QWidget *parent = nullptr);
    ~TfrmMain() override;

    // What the window does when the close query's save fails.
    enum class OnSaveFailure {
        StayOpen,   // "Sortie": the error is shown and the program goes on
        CloseAnyway // a service stop or a logout: the error goes to standard error, the program ends
    };

    // At the start of the message loop: into the tray; hidden with "Silent"; open where the
    // desktop offers no tray (nothing else would give access to the window).
    void showAtStart(bool silent);

    bool IsAutoUpdateActive() const;
    // Logs the switch (through the engine), arms or disarms the scheduler, and lets the schedule,
    // days and channel groups be edited only while automatic updates are off and no run is in
    // progress. Switching on restarts the intervals from now.
    void SetAutoUpdateState(bool value);
    // Shows an activated channel's row (with "Type1" when it has no room type); hides and unticks
    // a deactivated one, so no run uses it.
    void UpdateModulesVisibility(const ChannelActivation &activation);
    // Window caption: short caption + " - [" + database + "]"; tray hint: the short caption.
    void RefreshCaption(const QString &shortCaption, const QString &databaseFullName);
    // Into the tray (no taskbar button); minimised normally where there is no tray.
    void MinimizeToTray();
    // Starts a run on the engine with the values the controls hold now; the schedule is stopped
    // and the groups locked until the engine reports its end. Ignored while a run is in progress
    // or once the close has begun.
    void ExecuteUpdate(bool scheduled, bool simulation);
    // Adapts the "Fréquence" group to the selected mode; `resetValue` when the user changed it.
    void UpdateFrequencyControls(bool resetValue);

    // The settings as the controls hold them, and the controls set from settings.
    FormSettings formSettings() const;
    ModuleSettings moduleSettings() const;
    void applyFormSettings(const FormSettings &settings);
    void applyModuleSettings(const ModuleSettings &settings);

    // Close query: saves both settings sections through the engine ("Sauvegarde de la
    // configuration"), behind the run in progress. Returns at once; `saved` gets, on this
    // window's thread, the error that stops the close (empty when the file was written).
    void FormCloseQuery(std::function<void(const QString &failure)> saved);
    // Close: asks the channel module to stop.
    void FormClose();
    // "Sortie" once answered Yes, also the way out of a service stop or a desktop logout: the run
    // in progress asked to stop, no run started any more, the settings saved through the engine
    // (FormCloseQuery), then the window closed and `closed` emitted. Returns at once: `closed`
    // follows the save. When the settings cannot be saved, `onFailure` decides.
    void closeWithoutQuestion(OnSaveFailure onFailure = OnSaveFailure::StayOpen);

    // The second start of the program asked this one to come forward: the window opens on its
    // page "État", as from the tray icon.
    void bringForward();
    // Shows the window on its page "État" (a click on the tray icon).
    void openHome();
    // The general error handler: logs the message ("Erreur : " + message, through the engine)
    // unless the engine already did, and shows it in an error box. The loop goes on.
    void handleError(const QString &message, bool writeToLog = true);

    bool isRunInProgress() const;
    // Between the close's start and its end (the settings being saved).
    bool isClosing() const { return m_phase == Phase::Saving; }
    bool isAnimating() const { return m_animation.isActive(); }
    bool trayAvailable() const { return m_trayAvailable; }
    QString trayHint() const { return m_trayHint; }
    QDateTime lastActivation() const;
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    LogViewModel *logModel() const { return m_logModel; }

Q_SIGNALS:
    // "Sortie" was confirmed and the settings saved: the message loop ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window's life: open, then saving on the way out (the scheduler stopped: no run starts;
    // a failed save goes back to open), then closed.
    enum class Phase { Open, Saving, Closed };

    void createActions();
    void createTrayIcon();
    void connectControls();
    void connectEngine();
    void connectScheduler();

    // Every slot's body: an error never leaves it.
    void guarded(const std::function<void()> &work);

    // "Configurer": the window on its page "Paramètres".
    void configure();
    void showPage(QWidget *page);
    // The page's line of the next planned run.
    void showNextRun();
    void exitProgram();
    void runStarted(const UpdateRunParameters &parameters);
    void runEnded(const UpdateRunResult &result);
    void closeQueryAnswered(const QString &failure);
    void setAnimation(bool on);
    void updateActions();
    void lockGroups();
    void enforceOptimised(const ChannelRow &row);
    void addStartingTime();
    void clearStartingTimes();
    QList<StartingTime> startingTimes() const;
    void setStartingTimes(const QList<StartingTime> &times);
    void applyResizeRule();

    TfrmMainControls ui;
    QAction *actUpdate = nullptr;    // "Mettre à jour"
    QAction *actConfigure = nullptr; // "Configurer"
    QAction *actExit = nullptr;      // "Sortie"
    QAction *actState = nullptr;     // "Actif": checked = automatic updates on
    QAction *actSimulate = nullptr;  // "Simuler"
    QAction *actStop = nullptr;      // "Stop !"
    QMenu *popupMenu = nullptr;

    EngineThread &m_thread;
    Engine &m_engine;
    RunScheduler *m_scheduler = nullptr; // its clock is the component `timMain`
    LogViewModel *m_logModel = nullptr;
    StatusPage *m_statusPage = nullptr; // the page "État"
    TrayStatus *m_trayStatus = nullptr; // the hint, the error look and the notification
    QSystemTrayIcon *m_tray = nullptr;
    bool m_trayAvailable = false;
    QIcon m_restingIcon;
    QList<QIcon> m_frames;
    qsizetype m_frame = 0;
    QTimer m_animation;
    QTimer m_logRefresh;
    QTimer m_clockRefresh;
    QString m_trayHint;
    QTime m_notBeforeTime; // the not-before picker edits the date and keeps this time of day
    Phase m_phase = Phase::Open;
    OnSaveFailure m_onSaveFailure = OnSaveFailure::StayOpen;
};

} // namespace velmora
