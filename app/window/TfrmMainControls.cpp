/*
 * Builds the tray window's widget tree and gives each widget the object name the rest of the
 * window looks it up by. build makes a two-tab QTabWidget. The "Paramètres" tab gets a left column
 * (state, frequency) and a right column (days, channel modules, set-up button). The "Journal" tab
 * gets a JournalView, and under the tabs sits a fixed-height bottom panel whose button has no
 * layout. Every pointer in TfrmMainControls stays null until build runs. Channel rows start
 * hidden; applyRow in TfrmMainSettings shows them later. The two static helpers are the arithmetic
 * behind applyResizeRule in TfrmMainLayout.
 */
#include "app/window/TfrmMainControls.h"

#include "app/FormSettings.h"
#include "app/ModuleSettings.h"
#include "app/window/ChannelPlaces.h"
#include "app/window/JournalView.h"
#include "common/ChannelTable.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Sets the object name and hands back the same pointer with its own type, so a widget can be
// created, named and stored in one expression.
template <typename W> W *named(W *widget, const QByteArray &name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QCheckBox *checkBox(const QByteArray &name, const QString &caption, QWidget *parent) {
    return named(new QCheckBox(caption, parent), name);
}

// Group boxes sit close together: the window is small and holds a lot.
template <typename L> L *tight(L *layout) {
    layout->setContentsMargins(5, 3, 5, 3);
    layout->setSpacing(4);
    return layout;
}

// Creates, but does not lay out, one channel's five widgets; addChannelRow places them. A control
// name "X" gives cbxX, edtXNbJour, cbxXTypeChambre, cbxXOptimise and labXRoomsKeptBack.
ChannelRow channelRow(const ChannelPlace &place, QWidget *parent) {
    const QByteArray name = place.controlName.toLatin1();
    ChannelRow row;
    row.channelId = place.channel.id;
    row.channel = checkBox("cbx" + name, place.channel.displayName, parent);
    row.dayCount = named(new QSpinBox(parent), "edt" + name + "NbJour");
    row.dayCount->setRange(ChannelModuleSettings::MinimumDays, ChannelModuleSettings::MaximumDays);
    // The day count starts at the lower bound until settings are applied.
    row.dayCount->setValue(ChannelModuleSettings::MinimumDays);
    row.roomType = named(new QComboBox(parent), "cbx" + name + "TypeChambre");
    row.roomType->addItems(ModuleSettings::RoomTypes);
    // Index -1 leaves no room type selected, and readRow stores that as an empty text.
    row.roomType->setCurrentIndex(-1);
    row.optimised = checkBox("cbx" + name + "Optimise", QString(), parent);
    // The label starts at "0" and only shows the key; nothing here edits it.
    row.roomsKeptBack = named(new QLabel(QStringLiteral("0"), parent), "lab" + name + "RoomsKeptBack");
    row.roomsKeptBack->setToolTip(
        QStringLiteral("Chambres jamais proposées à ce canal : clé %1_RoomsKeptBack des paramètres "
                       "des canaux (0 à 99)")
            .arg(place.channel.keyPrefix));
    return row;
}

// The channel column keeps the width of the longest caption while the rows are hidden.
int row0Width(const QList<ChannelRow> &rows) {
    // With no rows the width stays 0, so column 0 gets no minimum.
    int width = 0;
    for (const ChannelRow &row : rows)
        width = qMax(width, row.channel->sizeHint().width());
    return width;
}

// Columns 1 to 4 line up under the headings that build puts on grid row 0; column 0 has no
// heading.
void addChannelRow(QGridLayout *grid, int line, const ChannelRow &row) {
    grid->addWidget(row.channel, line, 0);
    grid->addWidget(row.dayCount, line, 1);
    grid->addWidget(row.roomType, line, 2);
    grid->addWidget(row.optimised, line, 3, Qt::AlignHCenter);
    grid->addWidget(row.roomsKeptBack, line, 4, Qt::AlignHCenter);
}

} // namespace

// Gives the text column what the date column and a fixed 30 pixels leave: for a 600-pixel grid
// with a 150-pixel date column, 600 - 150 - 30 = 420. A narrow grid gives a negative result, which
// applyResizeRule clamps to at least 20.
int TfrmMainControls::logTextColumnWidth(int gridWidth, int dateColumnWidth) {
    return gridWidth - dateColumnWidth - 30;
}

// Centres the button horizontally, halving each width separately: a 400-pixel panel and a 90-pixel
// button give 200 - 45 = 155.
int TfrmMainControls::minimizeButtonLeft(int panelWidth, int buttonWidth) {
    return panelWidth / 2 - buttonWidth / 2;
}

// The form gets its QVBoxLayout here, so it should not already have a layout; every widget is
// parented into the form's tree.
void TfrmMainControls::build(QWidget *form) {
    auto *formLayout = new QVBoxLayout(form);
    // No bottom margin, so the bottom panel reaches the window's lower edge.
    formLayout->setContentsMargins(3, 3, 3, 0);
    formLayout->setSpacing(0);

    pgcMain = named(new QTabWidget(form), "pgcMain");
    // The tab pages are created without a parent; addTab reparents them into pgcMain.
    tabParameter = named(new QWidget, "tabParameter");
    tabLog = named(new QWidget, "tabLog");
    pgcMain->addTab(tabParameter, QStringLiteral("Paramètres"));
    pgcMain->addTab(tabLog, QStringLiteral("Journal"));
    // Stretch 1 gives the tabs all spare height, because the bottom panel has a fixed height.
    formLayout->addWidget(pgcMain, 1);

    // "Etat"
    gbxState = named(new QGroupBox(QStringLiteral("Etat"), tabParameter), "gbxState");
    cbxState = checkBox("cbxState", QStringLiteral("Actif"), gbxState);
    // The layout installs itself on the group box, and tight returns it so the widget can be added
    // in the same statement.
    tight(new QHBoxLayout(gbxState))->addWidget(cbxState);

    // "Fréquence"
    gbxFrequency = named(new QGroupBox(QStringLiteral("Fréquence"), tabParameter), "gbxFrequency");
    cmbFrequency = named(new QComboBox(gbxFrequency), "cmbFrequency");
    cmbFrequency->addItems({QStringLiteral("Toutes les quelques minutes"),
                            QStringLiteral("Toutes les quelques heures"),
                            QStringLiteral("Une fois par jour")});
    // No mode is selected until applyFormSettings sets one; the hides below match that state.
    cmbFrequency->setCurrentIndex(-1);
    labValue = named(new QLabel(QStringLiteral("Valeur"), gbxFrequency), "labValue");
    edtValue = named(new QSpinBox(gbxFrequency), "edtValue");
    // This is the design range; applyFormSettings restores it before loading a value, and
    // UpdateFrequencyControls then narrows it to the mode's own bounds.
    edtValue->setRange(1, 60);
    edtStarting = named(new QTimeEdit(gbxFrequency), "edtStarting");
    edtStarting->setDisplayFormat(QStringLiteral("HH:mm"));
    btnAdd = named(new QPushButton(QStringLiteral("Ajouter"), gbxFrequency), "btnAdd");
    btnAdd->setToolTip(QStringLiteral("Ajouter une nouvelle heure"));
    btnClear = named(new QPushButton(QStringLiteral("Effacer"), gbxFrequency), "btnClear");
    btnClear->setToolTip(QStringLiteral("Effacer toutes les heures non actives"));
    // The style's 80-pixel minimum would push the group wider than the window.
    for (QPushButton *button : {btnAdd, btnClear})
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 18);
    edtStartingTimes = named(new QListWidget(gbxFrequency), "edtStartingTimes");
    // Items are kept sorted by their text, so startingTimes() reads them back in sorted order, not
    // in the order setStartingTimes received them.
    edtStartingTimes->setSortingEnabled(true);
    // Four columns filled top to bottom, as a multi-column check list does.
    edtStartingTimes->setFlow(QListView::TopToBottom);
    // Top-to-bottom flow with wrapping lays the items out in columns; the event filter sets the
    // grid size to a quarter of the viewport width.
    edtStartingTimes->setWrapping(true);
    edtStartingTimes->setResizeMode(QListView::Adjust);
    edtStartingTimes->setUniformItemSizes(true);
    edtStartingTimes->setSelectionMode(QAbstractItemView::SingleSelection);
    edtStartingTimes->setMinimumHeight(64);
    cbxNotBefore = checkBox("cbxNotBefore", QStringLiteral("Pas avant le"), gbxFrequency);
    edtNotBefore = named(new QDateEdit(gbxFrequency), "edtNotBefore");
    edtNotBefore->setCalendarPopup(true);
    edtNotBefore->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // The date stays disabled until applyFormSettings enables it from notBeforeEnabled.
    edtNotBefore->setEnabled(false);
    cbxReactive =
        checkBox("cbxReactive", QStringLiteral("Envoi immédiat des modifications de planning"), gbxFrequency);
    labReactiveDelay =
        named(new QLabel(QStringLiteral("Examen du planning (secondes)"), gbxFrequency), "labReactiveDelay");
    edtReactiveDelay = named(new QSpinBox(gbxFrequency), "edtReactiveDelay");
    edtReactiveDelay->setRange(FormSettings::MinimumReactiveDelay, FormSettings::MaximumReactiveDelay);
    // The starting value comes from a freshly built FormSettings, so it follows that struct's
    // defaults; the saved value replaces it in applyFormSettings.
    edtReactiveDelay->setValue(FormSettings().reactiveDelay);
    labReactiveDelay->setBuddy(edtReactiveDelay);
    labReactivePull =
        named(new QLabel(QStringLiteral("Réservations (secondes)"), gbxFrequency), "labReactivePull");
    edtReactivePull = named(new QSpinBox(gbxFrequency), "edtReactivePull");
    edtReactivePull->setRange(FormSettings::MinimumReactivePull, FormSettings::MaximumReactivePull);
    edtReactivePull->setValue(FormSettings().reactivePullSeconds);
    labReactivePull->setBuddy(edtReactivePull);
    // Until a mode is chosen the interval shows and the starting-time controls do not.
    edtStarting->hide();
    btnAdd->hide();
    btnClear->hide();
    edtStartingTimes->hide();

    // Top to bottom: the mode, the value line, the list of times (stretch 1, so it takes the
    // group's spare height), "not before", then the two reactive lines.
    auto *frequencyLayout = tight(new QVBoxLayout(gbxFrequency));
    frequencyLayout->addWidget(cmbFrequency);
    auto *valueLine = new QHBoxLayout;
    valueLine->setSpacing(4);
    valueLine->addWidget(labValue);
    valueLine->addWidget(edtValue);
    // The value box and the starting-time controls share one line; UpdateFrequencyControls decides
    // which of them show.
    valueLine->addWidget(edtStarting);
    valueLine->addWidget(btnAdd);
    valueLine->addWidget(btnClear);
    valueLine->addStretch(1);
    frequencyLayout->addLayout(valueLine);
    frequencyLayout->addWidget(edtStartingTimes, 1);
    auto *notBeforeLine = new QHBoxLayout;
    notBeforeLine->setSpacing(4);
    notBeforeLine->addWidget(cbxNotBefore);
    notBeforeLine->addWidget(edtNotBefore);
    notBeforeLine->addStretch(1);
    frequencyLayout->addLayout(notBeforeLine);
    frequencyLayout->addWidget(cbxReactive);
    auto *reactiveLine = new QHBoxLayout;
    reactiveLine->setSpacing(4);
    reactiveLine->addWidget(labReactiveDelay);
    reactiveLine->addWidget(edtReactiveDelay);
    reactiveLine->addWidget(labReactivePull);
    reactiveLine->addWidget(edtReactivePull);
    reactiveLine->addStretch(1);
    frequencyLayout->addLayout(reactiveLine);
    frequencyLayout->addStretch(0);

    // "Actif les jours suivants": Sunday first, as the week is counted here.
    gbxDay = named(new QGroupBox(QStringLiteral("Actif les jours suivants"), tabParameter), "gbxDay");
    // Index 0 is Sunday: formSettings and applyFormSettings copy days[i] to settings.days[i] by
    // index, so this order is the contract.
    days = {checkBox("cbxSunday", QStringLiteral("Dimanche"), gbxDay),
            checkBox("cbxMonday", QStringLiteral("Lundi"), gbxDay),
            checkBox("cbxTuesday", QStringLiteral("Mardi"), gbxDay),
            checkBox("cbxWednesday", QStringLiteral("Mercredi"), gbxDay),
            checkBox("cbxThursday", QStringLiteral("Jeudi"), gbxDay),
            checkBox("cbxFriday", QStringLiteral("Vendredi"), gbxDay),
            checkBox("cbxSaturday", QStringLiteral("Samedi"), gbxDay)};
    auto *dayGrid = tight(new QGridLayout(gbxDay));
    // Row day / 4 and column day % 4 put Sunday to Wednesday on row 0 and Thursday to Saturday on
    // row 1; Friday (5) lands at row 1, column 1.
    for (int day = 0; day < 7; ++day)
        dayGrid->addWidget(days[day], day / 4, day % 4);

    // "Modules actifs"
    gbxModules = named(new QGroupBox(QStringLiteral("Modules actifs"), tabParameter), "gbxModules");
    auto *moduleGrid = tight(new QGridLayout(gbxModules));
    // The headings fill row 0, columns 1 to 4, above the matching row widgets.
    moduleGrid->addWidget(named(new QLabel(QStringLiteral("Nb. Jour"), gbxModules), "labNbJour"), 0, 1);
    moduleGrid->addWidget(named(new QLabel(QStringLiteral("Type Chambre"), gbxModules), "labTypeChambre"), 0,
                          2);
    moduleGrid->addWidget(named(new QLabel(QStringLiteral("Mode optimisé"), gbxModules), "labOptimise"), 0,
                          3);
    moduleGrid->addWidget(
        named(new QLabel(QStringLiteral("Chambres gardées"), gbxModules), "labRoomsKeptBack"), 0, 4);
    // lastRow keeps the highest grid row used, so the purge line goes below every channel; with no
    // channel places it stays 0 and the purge line lands on row 1.
    int lastRow = 0;
    for (const ChannelPlace &place : channelPlaces()) {
        // channelRows follows the order of channelPlaces(), while the grid position comes from
        // gridRow, so list order and screen order can differ.
        channelRows.append(channelRow(place, gbxModules));
        addChannelRow(moduleGrid, place.gridRow, channelRows.last());
        // A minimum height keeps each channel row's height.
        moduleGrid->setRowMinimumHeight(place.gridRow, 24);
        lastRow = qMax(lastRow, place.gridRow);
    }
    // Hidden rows must not move the headings: the columns keep their width.
    moduleGrid->setColumnMinimumWidth(0, row0Width(channelRows));
    // Every channel row starts hidden; applyRow shows or hides all five widgets together from the
    // channel's visible flag.
    for (const ChannelRow &row : channelRows) {
        row.channel->hide();
        row.dayCount->hide();
        row.roomType->hide();
        row.optimised->hide();
        row.roomsKeptBack->hide();
    }
    auto *purgeLine = new QHBoxLayout;
    purgeLine->setSpacing(4);
    purgeLine->addWidget(
        named(new QLabel(QStringLiteral("Effacer les séjours internet traités au bout de"), gbxModules),
              "labPurge"));
    edtPurgeSejourInternet = named(new QSpinBox(gbxModules), "edtPurgeSejourInternet");
    edtPurgeSejourInternet->setRange(ModuleSettings::MinimumPurgeDays, ModuleSettings::MaximumPurgeDays);
    // 90 days is only the value shown until applyModuleSettings loads the saved one.
    edtPurgeSejourInternet->setValue(90);
    purgeLine->addWidget(edtPurgeSejourInternet);
    purgeLine->addWidget(named(new QLabel(QStringLiteral("jours"), gbxModules), "labPurgeDays"));
    purgeLine->addStretch(1);
    // The purge line spans columns 0 to 3 on the row after the last channel.
    moduleGrid->addLayout(purgeLine, lastRow + 1, 0, 1, 4);
    // Column 4 takes the spare width, so the other columns keep their natural width.
    moduleGrid->setColumnStretch(4, 1);

    auto *parameterLayout = new QHBoxLayout(tabParameter);
    parameterLayout->setContentsMargins(3, 3, 3, 3);
    parameterLayout->setSpacing(5);
    auto *left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(gbxState);
    // The frequency group takes the left column's spare height.
    left->addWidget(gbxFrequency, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(gbxDay);
    right->addWidget(gbxModules);
    btnSetup = named(new QPushButton(QStringLiteral("Configurer la connexion…"), tabParameter), "btnSetup");
    // Left alignment keeps the button at its natural width instead of stretching across the
    // column.
    right->addWidget(btnSetup, 0, Qt::AlignLeft);
    right->addStretch(1);
    // Equal stretch factors split the tab's width evenly between the two columns.
    parameterLayout->addLayout(left, 1);
    parameterLayout->addLayout(right, 1);

    // "Journal"
    dbgLog = named(new JournalView(tabLog), "dbgLog");
    auto *logLayout = new QVBoxLayout(tabLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(dbgLog);

    // Bottom panel: the button is placed by the resize rule, not by a layout.
    panBottom = named(new QWidget(form), "panBottom");
    panBottom->setFixedHeight(38);
    btnMinimize = named(new QPushButton(QStringLiteral("Minimiser"), panBottom), "btnMinimize");
    btnMinimize->setToolTip(QStringLiteral("Minimiser l'application"));
    // keyPressEvent in TfrmMain also routes a bare Enter to this button.
    btnMinimize->setDefault(true);
    // The width is at least 90 pixels, or the size hint when that is wider.
    btnMinimize->resize(qMax(90, btnMinimize->sizeHint().width()), btnMinimize->sizeHint().height());
    // Only the vertical position is set here: a 30-pixel button gives (38 - 30) / 2 = 4. The x
    // stays 0 until applyResizeRule moves it using minimizeButtonLeft.
    btnMinimize->move(0, (panBottom->height() - btnMinimize->height()) / 2);
    formLayout->addWidget(panBottom);
}

} // namespace velmora
