#pragma once

#include "app/FormSettings.h"
#include "app/ModuleSettings.h"
#include "app/UpdateRun.h"
#include "channels/SentAvailability.h"
#include "log/LogKind.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>

namespace velmora {

class EngineThread;
class TdtmMain;

// What a front end needs once the engine has started (the window's creation steps).
struct EngineStart {
    bool logOpen = false; // false: the log could not be opened (already shown); end the program
    QString databaseId;
    FormSettings form;      // the "Form" sections as restored
    ModuleSettings modules; // the database's channel grid, following the channels' activation
    ChannelActivation activation;
    // Per channel identifier, its RoomsKeptBack as the start read it (the window shows it).
    QMap<QString, int> roomsKeptBack;
    QString shortCaption; // "Velmora Tarvix" [+ " - " + identifier]: also the tray hint
    QString databaseFullName;
    // The start of the last run that uploaded the availabilities for real, without an error, as
    // the run history holds it (invalid when none): the first reference of the scheduler's looks.
    QDateTime lastUpload;
};

// The engine: the channel module and every piece of work on it, on the engine thread. The front
// ends (tray window, headless runner) post work to it and listen to its signals, so neither
// touches the database, the log or the network itself.
//
// Two kinds of entry points:
//  - engine-thread calls (`startUp`, `runUpdate`, `saveSettings`, `waitForReports`, `shutDown`),
//    reached through EngineThread::call (the window: the outcome comes back as a queued
//    completion) or EngineThread::submit (before or after any event loop, or headless); they
//    raise where the front end must decide;
//  - `post...` calls, safe from any thread: queued on the engine thread; an error never leaves
//    them, it is logged and reported through `errorOccurred` (the application's general error
//    handler: the window shows it, headless prints it).
// `requestStop` is immediate from any thread.
//
// The program's shutdown, in this order (each front end follows it; nothing else ends):
//  1. the front end stops asking: its scheduler stops for good, the run in progress is asked to
//     stop (`requestStop`) and its exchange cut (`abortTransfers`);
//  2. the front end's settings are saved through the engine's queue, behind that run
//     (the window's close query, the headless modes' channel activation);
//  3. the front end's event loop ends and its window goes;
//  4. `destroy` runs `shutDown` on the engine thread: the counter reports still in flight are
//     abandoned and their worker joined, then the channel module writes its stop line, closes the
//     log and saves its sections (under the data folder's lock), and `dtmDatabase` goes last;
//  5. the EngineThread is joined, its own teardown included;
//  6. main returns: only now do the exit handlers run, with no thread of the program left.
class Engine : public QObject {
    Q_OBJECT
public:
    // Creates the engine on the engine thread / shuts it down and destroys it there.
    static Engine *create(EngineThread &thread);
    static void destroy(EngineThread &thread, Engine *engine);

    explicit Engine(QObject *parent = nullptr);
    ~Engine() override; // shutDown when not done

    // Creation of the channel module and the window's creation steps: RefreshCaption; when the
    // log is open, the line "Lancement du programme Velmora Tarvix - Version %s", the "Form"
    // and "FormModules[_id]" sections restored, a warning "Paramètre ignoré : ..." for each value
    // of the sections read so far (the channel module's first) that could not be used as written,
    // in the order read, the channels' activation set from the restored
    // visibility, the remote configuration refreshed (UpdateConfiguration(false)), the grid made
    // to follow the activation. Raises when the channel module cannot be created (its
    // identifier read failing). Settings come from the data folder's "VelmoraTarvix.ini".
    // `openChannels` then `refreshConfiguration`.
    EngineStart startUp();
    // The start without the remote configuration: what a front end needs to show itself (the
    // tray) before the maker's server is asked, which may take ConfigTimeout seconds.
    EngineStart openChannels();
    // The start's configuration download, once `openChannels` has opened the log: writes
    // "Téléchargement de la configuration…" when a server is set, refreshes the configuration
    // (UpdateConfiguration(false): bounded by ConfigTimeout, ended by a stop within a tenth of a
    // second), and makes `start`'s activation and grid follow it; emits channelActivationChanged.
    void refreshConfiguration(EngineStart &start);
    // One run now, on the engine thread, with the parameters as given (a look's reference and
    // failure memory are the scheduler's). Emits runStarted, then runFinished, whatever escapes
    // the run (it becomes the result's general error); never raises (a general error is also
    // emitted through errorOccurred). The stop request is left as it is: the caller clears it
    // with `clearStop` when it asks for the run, so a stop that comes in between is kept.
    UpdateRunResult runUpdate(const UpdateRunParameters &parameters);
    // Writes "Sauvegarde de la configuration" and saves both settings sections under the data
    // folder's lock (waiting a second at most: a longer holder is another program's run, which
    // never writes the file).
    // Raises when the file cannot be written.
    void saveSettings(const FormSettings &form, const ModuleSettings &modules);
    // The window's two settings sections as the file holds them now: the "Form" section and the
    // database's channel grid. The window takes them after the set-up assistant rewrote the
    // file, so that its save keeps the new values instead of writing its old ones back. Raises
    // when the file cannot be read.
    struct WindowSettings {
        FormSettings form;
        ModuleSettings modules;
    };
    WindowSettings readSettings();
    // The headless modes' save: "Sauvegarde de la configuration", then, under the same lock, the
    // file as it is now with only the channels' "_Visible" and "_Checked" keys of the database's
    // section following their activation (a deactivated channel hidden and unticked). Everything
    // else belongs to the tray window, which may have changed it meanwhile. Raises when the file
    // cannot be written.
    void saveChannelActivation(const ChannelActivation &activation);
    void writeLog(const QString &text, LogKind kind = LogKind::Information);
    // Waits for the counter reports in flight, running their completions (one-shot runs).
    bool waitForReports(int timeoutMs);
    // Step 4 of the shutdown above: the counter reports ended, the channel module destroyed
    // (stop line, log closed, its sections saved, under the data folder's lock), then the
    // database module. Idempotent.
    void shutDown();

    // Clears the stop request, then queues the run: a stop that comes after the request for the
    // run, even before the engine begins it, stops it.
    void postRun(const UpdateRunParameters &parameters);
    void postLog(const QString &text, LogKind kind = LogKind::Information);
    // SetAutoUpdateState's log line, through the engine's queue so the log keeps one writer.
    void postAutoUpdateState(bool active);
    void postSaveSettings(const FormSettings &form, const ModuleSettings &modules);
    // "Stop !": the run in progress stops at its next step. Any thread.
    void requestStop();
    // The program is leaving: the channel exchange in progress ends within a second rather than
    // holding the close up until its timeout. Any thread; cleared by clearStop.
    void abortTransfers();
    // A new run is asked for: a stop requested before concerned an earlier one. Any thread.
    void clearStop();

    TdtmMain *channelModule() { return m_module.get(); }
    // The channels' activation as the channel module holds it (the last configuration refresh).
    ChannelActivation channelActivation() const;
    QDateTime lastSuccessfulRun() const { return m_lastSuccessfulRun.start; }
    QString databaseId() const { return m_databaseId; }

    static QString shortCaption(const QString &databaseId);
    // Short caption + " - [" + DatabaseFullName + "]".
    static QString windowCaption(const QString &shortCaption, const QString &databaseFullName);

Q_SIGNALS:
    void runStarted();
    void runFinished(const velmora::UpdateRunResult &result);
    // Every line given to the operation log, with its kind, on the engine thread (forwarded from
    // the log).
    void logLine(const QDateTime &when, const QString &text, velmora::LogKind kind);
    // After each channel upload that went through: what the channel now holds (the window's grid).
    void availabilitySent(const velmora::SentAvailability &sent);
    // Once per downloaded answer that raised overbooking alerts: their count and the first
    // alert's log line (the window raises one notification per answer).
    void overbookingAlertsRaised(const QString &channel, int count, const QString &firstLine);
    void channelActivationChanged(const velmora::ChannelActivation &activation);
    void captionChanged(const QString &shortCaption, const QString &databaseFullName);
    void errorOccurred(const QString &message);

private:
    void refreshCaption();
    void reportError(const QString &message);
    template <typename Work> void guarded(Work &&work);

    std::mutex m_moduleMutex; // guards m_module against requestStop from other threads
    std::unique_ptr<TdtmMain> m_module;
    LastSuccessfulRun m_lastSuccessfulRun;
    QString m_databaseId;
    bool m_shutDown = false;
};

} // namespace velmora
