// The binding of the window's controls to the settings model: what the controls hold is read
// into FormSettings / ModuleSettings (saved, handed to the scheduler and to each run) and
// restored from them.
#include "app/window/TfrmMain.h"

#include "app/Scheduler.h"
#include "common/FrontEnd.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>

namespace velmora {

namespace {

// Copies one row's widgets into a channel's settings; moduleSettings and enforceOptimised both use
// it.
void readRow(const ChannelRow &row, ChannelModuleSettings &channel) {
    channel.checked = row.channel->isChecked();
    // Hidden, not merely off screen: the window itself is hidden most of the time.
    channel.visible = !row.channel->isHidden();
    // No selection is stored as an empty text; applyRow's findText turns an unmatched text back
    // into no selection.
    channel.roomTypeText = row.roomType->currentIndex() >= 0 ? row.roomType->currentText() : QString();
    channel.dayCount = row.dayCount->value();
    channel.optimised = row.optimised->isChecked();
}

// Writes a channel's settings into its row and shows or hides the row's five widgets together.
void applyRow(const ChannelRow &row, const ChannelModuleSettings &channel) {
    row.channel->setChecked(channel.checked);
    // A text that is none of the items leaves the list without selection.
    row.roomType->setCurrentIndex(row.roomType->findText(channel.roomTypeText));
    // QSpinBox clamps the value into the spin box's range.
    row.dayCount->setValue(channel.dayCount);
    row.optimised->setChecked(channel.optimised);
    for (QWidget *widget : {static_cast<QWidget *>(row.channel), static_cast<QWidget *>(row.dayCount),
                            static_cast<QWidget *>(row.roomType), static_cast<QWidget *>(row.optimised),
                            static_cast<QWidget *>(row.roomsKeptBack)})
        widget->setVisible(channel.visible);
}

} // namespace

// Builds a FormSettings from the controls. frequencyMode is the combo index, so it is -1 while no
// mode is chosen.
FormSettings TfrmMain::formSettings() const {
    FormSettings settings;
    settings.frequencyMode = ui.cmbFrequency->currentIndex();
    settings.value = ui.edtValue->value();
    for (int day = 0; day < 7; ++day)
        settings.days[day] = ui.days[day]->isChecked();
    settings.notBeforeEnabled = ui.cbxNotBefore->isChecked();
    // The date edit carries no time, so the time kept by applyFormSettings is joined back on; a
    // load-then-read round trip keeps the original time of day.
    settings.notBefore = QDateTime(ui.edtNotBefore->date(), m_notBeforeTime);
    settings.autoUpdate = actState->isChecked();
    settings.startingTimes = startingTimes();
    settings.reactive = ui.cbxReactive->isChecked();
    settings.reactiveDelay = ui.edtReactiveDelay->value();
    settings.reactivePullSeconds = ui.edtReactivePull->value();
    return settings;
}

// The order matters: the mode comes first, the value is set under the wide range, and
// UpdateFrequencyControls runs last. If an earlier mode had left a maximum of 24, a saved 45 would
// otherwise be clipped to 24 before the new mode's bounds applied.
void TfrmMain::applyFormSettings(const FormSettings &settings) {
    ui.cmbFrequency->setCurrentIndex(settings.frequencyMode);
    // The value comes in under the design bounds; the mode then brings it into its own.
    ui.edtValue->setRange(1, 60);
    ui.edtValue->setValue(settings.value);
    for (int day = 0; day < 7; ++day)
        ui.days[day]->setChecked(settings.days[day]);
    ui.cbxNotBefore->setChecked(settings.notBeforeEnabled);
    // The date's enabled state is set directly from the setting, not left to the check box.
    ui.edtNotBefore->setEnabled(settings.notBeforeEnabled);
    ui.edtNotBefore->setDate(settings.notBefore.date());
    m_notBeforeTime = settings.notBefore.time();
    actState->setChecked(settings.autoUpdate);
    setStartingTimes(settings.startingTimes);
    ui.cbxReactive->setChecked(settings.reactive);
    ui.edtReactiveDelay->setValue(settings.reactiveDelay);
    ui.edtReactivePull->setValue(settings.reactivePullSeconds);
    // false: the loaded value goes to applyTo without a reset request.
    UpdateFrequencyControls(false);
}

// Starts from a default ModuleSettings; channel() hands each row's entry to readRow, and channels
// without a row keep their defaults.
ModuleSettings TfrmMain::moduleSettings() const {
    ModuleSettings settings;
    for (const ChannelRow &row : ui.channelRows)
        readRow(row, settings.channel(row.channelId));
    settings.purgeSejourInternetDays = ui.edtPurgeSejourInternet->value();
    return settings;
}

void TfrmMain::applyModuleSettings(const ModuleSettings &settings) {
    for (const ChannelRow &row : ui.channelRows)
        applyRow(row, settings.channel(row.channelId));
    ui.edtPurgeSejourInternet->setValue(settings.purgeSejourInternetDays);
}

// The update starts from what the controls hold now, not from saved settings, and its result is
// written straight back to the rows.
void TfrmMain::UpdateModulesVisibility(const ChannelActivation &activation) {
    ModuleSettings settings = moduleSettings();
    settings.UpdateModulesVisibility(activation);
    applyModuleSettings(settings);
}

// When the mode gives no changes, the controls are left exactly as they are.
void TfrmMain::UpdateFrequencyControls(bool resetValue) {
    const FrequencyControls controls = Scheduler::UpdateFrequencyControls(ui.cmbFrequency->currentIndex());
    if (!controls.changes)
        return;
    ui.labValue->setText(controls.label);
    ui.edtValue->setVisible(controls.valueVisible);
    if (controls.valueVisible) {
        const int value = controls.applyTo(ui.edtValue->value(), resetValue);
        ui.edtValue->setRange(controls.minimum, controls.maximum);
        ui.edtValue->setValue(value);
    }
    if (controls.resetStartingTime)
        ui.edtStarting->setTime(QTime(0, 0));
    for (QWidget *widget : {static_cast<QWidget *>(ui.edtStarting), static_cast<QWidget *>(ui.btnAdd),
                            static_cast<QWidget *>(ui.btnClear), static_cast<QWidget *>(ui.edtStartingTimes)})
        widget->setVisible(controls.startingTimesVisible);
}

// Reads the row into a fresh settings object; only when enforceOptimised reports a change is its
// optimised value written back to the check box.
void TfrmMain::enforceOptimised(const ChannelRow &row) {
    ChannelModuleSettings channel;
    readRow(row, channel);
    if (channel.enforceOptimised())
        row.optimised->setChecked(channel.optimised);
}

// Returns the items in list order, which is the sorted display order, each with its check state.
QList<StartingTime> TfrmMain::startingTimes() const {
    QList<StartingTime> times;
    for (int i = 0; i < ui.edtStartingTimes->count(); ++i) {
        const QListWidgetItem *item = ui.edtStartingTimes->item(i);
        times.append({item->text(), item->checkState() == Qt::Checked});
    }
    return times;
}

void TfrmMain::setStartingTimes(const QList<StartingTime> &times) {
    ui.edtStartingTimes->clear();
    for (const StartingTime &time : times) {
        auto *item = new QListWidgetItem(time.time);
        // Items are enabled, selectable and user-checkable; nothing here makes them editable.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(time.checked ? Qt::Checked : Qt::Unchecked);
        ui.edtStartingTimes->addItem(item);
    }
}

void TfrmMain::addStartingTime() {
    QList<StartingTime> times = startingTimes();
    // Scheduler::addStartingTime works on a copy of the list. A non-empty refusal is shown and
    // leaves the displayed list untouched.
    const QString refusal = Scheduler::addStartingTime(times, ui.edtStarting->time());
    if (!refusal.isEmpty()) {
        frontEnd().showError(refusal);
        return;
    }
    setStartingTimes(times);
}

void TfrmMain::clearStartingTimes() {
    // The list is rebuilt from whatever Scheduler::clearUncheckedTimes leaves in the copy.
    QList<StartingTime> times = startingTimes();
    Scheduler::clearUncheckedTimes(times);
    setStartingTimes(times);
}

} // namespace velmora
