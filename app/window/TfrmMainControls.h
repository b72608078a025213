#pragma once

#include <QList>
#include <QString>
#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QWidget;

namespace velmora {

class JournalView;

// One booking channel's row of the "Modules actifs" grid.
struct ChannelRow {
    QString channelId;
    QCheckBox *channel = nullptr;   // "cbx" + control name, captioned with the display name
    QSpinBox *dayCount = nullptr;   // edt...NbJour, 1 to 730
    QComboBox *roomType = nullptr;  // cbx...TypeChambre, "Type1" "Type2" "Type3"
    QCheckBox *optimised = nullptr; // cbx...Optimise, no caption
    // lab...RoomsKeptBack: the channel's <prefix>_RoomsKeptBack, an administrator's key of the
    // channels' section, shown and not edited here.
    QLabel *roomsKeptBack = nullptr;
};

// The widgets of the tray window, named as the window's components are named (each widget's
// objectName is its component name), built in their layout with their captions, hints, items
// and bounds. Behaviour lives in TfrmMain.
struct TfrmMainControls {
    QTabWidget *pgcMain = nullptr;
    QWidget *tabParameter = nullptr; // "Paramètres"
    QWidget *tabLog = nullptr;       // "Journal"

    QGroupBox *gbxState = nullptr; // "Etat"
    QCheckBox *cbxState = nullptr; // "Actif"

    QGroupBox *gbxFrequency = nullptr; // "Fréquence"
    QComboBox *cmbFrequency = nullptr;
    QLabel *labValue = nullptr;
    QSpinBox *edtValue = nullptr;
    QTimeEdit *edtStarting = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnClear = nullptr;
    QListWidget *edtStartingTimes = nullptr; // checkable items, sorted, in four columns
    QCheckBox *cbxNotBefore = nullptr;
    QDateEdit *edtNotBefore = nullptr;
    QCheckBox *cbxReactive = nullptr; // "Envoi immédiat des modifications de planning"
    QLabel *labReactiveDelay = nullptr;
    QSpinBox *edtReactiveDelay = nullptr; // seconds between two looks at the planning, 2 to 600
    QLabel *labReactivePull = nullptr;
    QSpinBox *edtReactivePull = nullptr; // seconds between two booking downloads, 15 to 3600

    QGroupBox *gbxDay = nullptr;       // "Actif les jours suivants"
    std::array<QCheckBox *, 7> days{}; // cbxSunday .. cbxSaturday

    QGroupBox *gbxModules = nullptr;            // "Modules actifs"
    QList<ChannelRow> channelRows;              // one per channel of the table, in its order
    QSpinBox *edtPurgeSejourInternet = nullptr; // 15 to 180 days

    JournalView *dbgLog = nullptr;

    QWidget *panBottom = nullptr;
    QPushButton *btnMinimize = nullptr; // "Minimiser", the default button
    QPushButton *btnSetup = nullptr;    // "Configurer la connexion…" on "Paramètres": the set-up assistant

    // Builds the widgets into `form` (which gets a layout).
    void build(QWidget *form);

    // The width the resize rule gives the log grid's second column.
    static int logTextColumnWidth(int gridWidth, int dateColumnWidth);
    // Where the resize rule puts btnMinimize in panBottom.
    static int minimizeButtonLeft(int panelWidth, int buttonWidth);
};

} // namespace velmora
