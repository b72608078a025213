#pragma once

#include "channels/SentAvailability.h"
#include "log/RunRecord.h"
#include "log/SyncHealth.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace velmora {

class Engine;
class RunHistoryReader;

// The window's page "État": how each channel stands, what each was last sent, the last runs,
// and the commands of the tray menu. It reads the history through its own read-only connection
// (a small table, on the window's thread) at its creation and at the end of each run, and takes
// the counts sent from the engine's signal; it never waits on the engine.
//
// Its children carry names a test or a tool reaches them by: `labFailure`, `labProgress`,
// `btnUpdateNow`, `btnSimulate`, `btnStop`, `labHistory`, `grdChannels`, `cmbGridChannel`,
// `labGrid`, `grdAvailability`, `grdRuns`.
class StatusPage : public QWidget {
    Q_OBJECT
public:
    // The nights of the grid, from today on.
    static constexpr int GridNights = 30;
    // The runs listed.
    static constexpr int RunCount = 20;

    // The colours of a channel's row (by its state) and of the grid's cells (0 and 1 room).
    static const QColor OkColour;
    static const QColor WarningColour;
    static const QColor CriticalColour;
    static const QColor UnknownColour;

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
    void showHealth(const SyncHealth &health);
    // The health last read from the history; none when it could not be read.
    const std::optional<SyncHealth> &health() const { return m_health; }
    void showRuns(const QList<RunRecord> &runs);
    // "Historique indisponible : " + message; empty hides it.
    void showHistoryProblem(const QString &message);
    // Takes what a channel holds after an upload; the grid shows it when it is the chosen entry
    // (the first one that comes is chosen).
    void showAvailability(const SentAvailability &sent);
    // The banner of a failure, until a run succeeds; empty hides it.
    void showFailure(const QString &banner);

    void runStarted();
    // A line of the log: during a run, the step the page shows.
    void logLine(const QString &text);
    // The run's end; the history is read again when the run wrote to it.
    void runFinished(bool historyChanged = true);

private:
    void buildGridTab(QWidget *tab);
    void showChosenGrid();

    QString m_logFile;
    std::unique_ptr<RunHistoryReader> m_reader;
    bool m_running = false;
    std::optional<SyncHealth> m_health;
    // The last upload and the last simulation of each channel, by (identifier, simulation).
    QMap<QPair<QString, bool>, SentAvailability> m_sent;

    QLabel *m_failure = nullptr;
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
    QTableWidget *m_runs = nullptr;
};

} // namespace velmora
