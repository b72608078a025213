#pragma once

#include "app/SetupModel.h"

#include <QWizard>
#include <QWizardPage>
#include <functional>

class QLabel;
class QPushButton;

namespace velmora {

// One answer of the set-up: its fields, a "Tester" button that runs the answer's test, and the
// test's outcome. "Suivant" is enabled once the test passed, and disabled again when a field
// changes.
class SetupPage : public QWizardPage {
public:
    SetupPage(const QString &title, const QString &testCaption, QWidget *parent = nullptr);

    std::function<SetupCheck()> test;
    // Called when a field changes: the page's test must pass again.
    void answerChanged();
    void runTest();
    bool isComplete() const override;
    bool passed() const { return m_passed; }

    QLabel *result() const { return m_result; }

private:
    QPushButton *m_testButton = nullptr;
    QLabel *m_result = nullptr;
    bool m_passed = false;
};

// The set-up assistant of the window: one page per answer of the set-up model (hotel database,
// maker's account, channels, schedule, preview, first update), each tested as it is given. It starts from
// the folder's current values.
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

    SetupPage *setupPage(PageId id) const { return static_cast<SetupPage *>(page(id)); }
    SetupModel &model() { return m_model; }

private:
    void buildChannelRows();

    SetupModel &m_model;
    QWidget *m_channelRows = nullptr;
    QStringList m_rowIds; // the channels of the rows shown, in order
};

// Opens the assistant on the data folder; true when the first update succeeded.
bool runSetupAssistant(const QString &folder, QWidget *parent = nullptr);

} // namespace velmora
