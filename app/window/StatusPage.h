#pragma once

#include "app/UpdateRun.h"
#include "app/window/FailureAdvice.h"
#include "app/window/StatusVerdict.h"
#include "channels/SentAvailability.h"
#include "log/OverbookingAlerts.h"
#include "log/RunHistory.h"
#include "log/RunRecord.h"
#include "log/SyncHealth.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace velmora {

class Engine;
class OverbookingAlertReader;
class RunHistoryReader;

// The window's page "État", its home: one verdict line at the top (StatusVerdict) beside the next
// planned run, the banner of a failure in plain French (the run's own error text behind
// "Détails"), the commands of the tray menu, how each channel stands (dates with how long ago),
// what each was last sent, the day's overbooking alerts and the last runs. It reads the history
// and the alerts through its own read-only connections (small tables, on the window's thread) at
// its creation and at the end of each run, and takes the counts sent from the engine's signal (and,
// from the history, each channel's last real upload, made before the program's start); it never
// waits on the engine.
//
// Its children carry names a test or a tool reaches them by: `labVerdict`, `labNextRun`,
// `labFailure`, `btnFailureDetails`, `labFailureDetails`, `labProgress`, `btnUpdateNow`,
// `btnSimulate`, `btnStop`, `labHistory`, `grdChannels`, `pgcStatus`, `cmbGridChannel`, `labGrid`,
// `grdAvailability`, `labGridLegend`, `grdAlerts`, `grdRuns`.
class StatusPage : public QWidget {
    Q_OBJECT
public:
    // The nights of the grid, from today on.
    static constexpr int GridNights = 30;
    // The runs listed.
    static constexpr int RunCount = 20;
    // The grid's headings: the month ("décembre 2026") on the first night shown and on the
    // first of each month, painted above the days that follow.
    static constexpr int MonthRole = Qt::UserRole + 1;
    // The mark of a cell that holds pending bookings back (the legend says so).
    static const QString HeldBackMark;

    // The colours of a channel's row (by its state), of the verdict and banner, and of the
    // grid's cells (0 and 1 room); simulations have their own.
    static const QColor OkColour;
    static const QColor WarningColour;
    static const QColor CriticalColour;
    static const QColor UnknownColour;
    static const QColor SimulationColour;
    static QColor levelColour(HealthState level);

    static const QString NoUploadText;

    // The page over the history of `logFile`. Its buttons trigger the tray menu's actions and
    // are enabled exactly as those are.
    StatusPage(const QString &logFile, QAction *update, QAction *simulate, QAction *stop,
               QWidget *parent = nullptr);
    ~StatusPage() override;

    // Follows the engine: the run's progress from its log lines, the counts sent, and a new read
    // of the history at the end of each run.
    void follow(const Engine &engine);

    // Reads the history again; a history that cannot be read is said on the page, never raised.
    void refresh();
    // Shows the channels' rows and takes the health for the verdict.
    void showHealth(const SyncHealth &health);
    // The health last shown; none when the history could not be read.
    const std::optional<SyncHealth> &health() const { return m_health; }
    void showRuns(const QList<RunRecord> &runs);
    // "Historique indisponible : " + message; empty hides it.
    void showHistoryProblem(const QString &message);
    // Takes what a channel holds after an upload or a simulation; the grid shows the one that
    // came last (after a real run, its latest real upload).
    void showAvailability(const SentAvailability &sent);
    // Takes each channel's last real upload as the history keeps it, unless what the page holds
    // for that channel is as new; the grid then shows the newest taken. So the grid opens on the
    // latest real upload, made before the program's start or by another program on the folder.
    void showStoredUploads(const QList<StoredUpload> &uploads);
    // The failure shown until a run succeeds: when and the run's failures; none hides it.
    void showFailure(const QDateTime &at, const QList<velmora::ChannelFailure> &failures);
    // The day's alerts, newest first: listed (channel, booking, type, night, rooms free and
    // asked) and named by the verdict; the list comes forward when an alert is added.
    void showAlerts(const QList<OverbookingAlert> &alerts);
    // The next planned run; none when automatic updates are off.
    void showNextRun(const std::optional<QDateTime> &next, bool autoUpdate);
    // Writes the times again against the clock ("il y a 3 min" grows old), and weighs the
    // channels' states again: a delay grows without a run.
    void refreshTimes();
    // Reads the day's alerts again (an alert line of the log says a new one is there).
    void readAlerts();

    void runStarted(bool simulation = false);
    // A line of the log: during a run, the step the page shows.
    void logLine(const QString &text);
    // The run's end: a stopped run and a simulation say so; the history is read again when the
    // run wrote to it.
    void runEnded(const UpdateRunResult &result);
    void runFinished(bool historyChanged = true);

    StatusVerdict verdict() const;

    // Room for the failure banner even while it is hidden: the window takes its size once, at
    // its creation, and a banner that came later would squeeze the grid under its legend. Without
    // a failure, the grid has that room.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The verdict, each time it is shown.
    void verdictShown(const velmora::StatusVerdict &verdict);
    // Alerts read from the alerts table since the page's first reading, oldest first.
    void alertsAdded(const QList<velmora::OverbookingAlert> &alerts);

private:
    void buildGridTab(QWidget *tab);
    void listGrids(const SentAvailability &chosen);
    void showChosenGrid();
    void showChannels();
    void showVerdict();
    void showBanner();
    void fitColumns();

    QString m_logFile;
    std::unique_ptr<RunHistoryReader> m_reader;
    std::unique_ptr<OverbookingAlertReader> m_alertReader;
    bool m_running = false;
    bool m_simulationRunning = false;
    QString m_afterRun; // the progress line once the run is over
    std::optional<SyncHealth> m_health;
    AlertsOfTheDay m_alerts;
    qsizetype m_alertCount = 0;
    bool m_alertsRead = false; // the first reading is done: later ones tell new alerts
    std::optional<QDateTime> m_nextRun;
    bool m_autoUpdate = false;
    QDateTime m_failedAt;
    QList<ChannelFailure> m_failures;
    // The last upload and the last simulation of each channel, by (identifier, simulation).
    QMap<QPair<QString, bool>, SentAvailability> m_sent;

    QLabel *m_verdict = nullptr;
    QLabel *m_nextRunLabel = nullptr;
    QFrame *m_banner = nullptr;
    QLabel *m_failure = nullptr;
    QPushButton *m_failureDetailsButton = nullptr;
    QLabel *m_failureDetails = nullptr;
    QLabel *m_progress = nullptr;
    QPushButton *m_updateNow = nullptr;
    QPushButton *m_simulate = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_history = nullptr;
    QTableWidget *m_channels = nullptr;
    QTabWidget *m_details = nullptr;
    QComboBox *m_gridChannel = nullptr;
    QLabel *m_gridCaption = nullptr;
    QTableWidget *m_grid = nullptr;
    QLabel *m_legend = nullptr;
    QTableWidget *m_alertList = nullptr;
    QTableWidget *m_runs = nullptr;
};

} // namespace velmora
