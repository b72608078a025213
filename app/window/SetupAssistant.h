#pragma once

#include "app/SetupModel.h"

#include <QWizard>
#include <QWizardPage>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QThread;

namespace velmora {

// One answer of the set-up: its fields, a "Tester" button that runs the answer's test, and the
// test's outcome. "Suivant" is enabled once the test passed, and disabled again when a field
// changes. The test runs beside the window (a download may take seconds): meanwhile a bar moves
// with what is under way, the fields and buttons wait, and a field changed in the meantime has
// the test run again once it ends.
class SetupPage : public QWizardPage {
public:
    SetupPage(const QString &title, const QString &testCaption, QWidget *parent = nullptr);
    ~SetupPage() override;

    // Copies the fields into the model's answers (on the window's thread, before the test).
    std::function<void()> takeAnswers;
    // The test, on a thread of its own: it touches the model only.
    std::function<SetupCheck()> test;
    // Whether the fields hold what the test needs: the page then tests itself when it opens.
    std::function<bool()> ready;
    // After the test, on the window's thread (the preview's table).
    std::function<void(const SetupCheck &)> tested;
    // Said beside the moving bar: "Téléchargement de la configuration…".
    QString progressText = QStringLiteral("Test en cours…");

    // Called when a field changes: the page's test must pass again.
    void answerChanged();
    void runTest();
    // Runs the test when the page is ready and has not passed.
    void testIfReady();
    bool isComplete() const override;
    bool passed() const { return m_passed; }
    bool testing() const { return m_worker != nullptr; }
    // Waits for a test under way (the assistant's end).
    void waitForTest();

    QLabel *result() const { return m_result; }

private:
    void testEnded();
    void setFieldsEnabled(bool enabled);

    QPushButton *m_testButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_result = nullptr;
    QThread *m_worker = nullptr;
    SetupCheck m_outcome;
    bool m_passed = false;
    bool m_stale = false; // a field changed while the test ran
};

// The set-up assistant of the window: one page per answer of the set-up model (the data folder
// and the hotel database, the maker's account, channels, schedule, preview, then a summary that
// writes and runs the first update), each tested as it is given; a page whose values are there
// tests itself when it opens. It starts from the folder's current values; on a folder without
// them, from a SQLite file of the data folder ("Hotel.db" first) when there is one. Nothing is
// written before the summary's button. "Annuler" asks before dropping the answers.
class SetupAssistant : public QWizard {
public:
    enum PageId {
        DatabasePageId,
        AccountPageId,
        ChannelsPageId,
        SchedulePageId,
        PreviewPageId,
        FinishPageId
    };

    explicit SetupAssistant(SetupModel &model, QWidget *parent = nullptr);
    ~SetupAssistant() override;

    SetupPage *setupPage(PageId id) const { return static_cast<SetupPage *>(page(id)); }
    SetupModel &model() { return m_model; }
    // The summary the last page shows before anything is written.
    QString summary() const;

    // "Annuler" (and Escape, and closing the window): once an answer was given and until the
    // files are written, a box `boxCancel` asks first; its "Abandonner" drops the answers.
    void reject() override;

private:
    void buildChannelRows();
    void showPreview();
    void browseDatabase();

    SetupModel &m_model;
    QWidget *m_channelRows = nullptr;
    QStringList m_rowIds; // the channels of the rows shown, in order
    QTableWidget *m_previewGrid = nullptr;
    bool m_answered = false; // a field changed or a test ran
};

// Opens the assistant on the data folder; true when the first update succeeded.
bool runSetupAssistant(const QString &folder, QWidget *parent = nullptr);

} // namespace velmora
