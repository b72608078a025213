/*
 * Shows the state of the updates in the window's status tab: the channels' health and a verdict, a
 * failure banner, the last runs, the day's overbooking alerts and the availability grid last sent
 * to each channel. refresh() reads the run history through a reader it opens lazily and drops on
 * any failure, so that the next call opens it again; alerts are read on their own, so a failure of
 * one source leaves the other shown. follow() ties the page to an Engine: log lines move the
 * progress text between runStarted() and runFinished(), each sent availability feeds `m_sent` and
 * the grid, and a finished run refreshes the history when it wrote to it. `m_health` is shared by
 * the channel rows, the verdict and the banner, which is why showChannels() redraws the latter
 * two.
 */
#include "app/window/StatusPage.h"

#include "app/Engine.h"
#include "app/window/FailureAdvice.h"
#include "app/window/WindowTimes.h"
#include "common/ChannelTable.h"
#include "common/Clock.h"
#include "common/Error.h"
#include "common/PeerText.h"
#include "log/RunHistory.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace velmora {

namespace {

const QString NoValue = QStringLiteral("—");
// The progress line reads IdleText outside a run; during a run each log line is shown after
// RunningText or SimulatingText.
const QString IdleText = QStringLiteral("Aucune mise à jour en cours.");
const QString RunningText = QStringLiteral("Mise à jour en cours…");
const QString SimulatingText = QStringLiteral("Simulation en cours…");

// Returns the same pointer with its own type, so a widget is created and named in one expression.
template <typename W> W *named(W *widget, const char *name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A read-only grid with one column per heading, whole rows selected, no row numbers, and rows one
// font line plus 6 pixels tall.
QTableWidget *table(const char *name, const QStringList &headings, QWidget *parent) {
    auto *grid = named(new QTableWidget(0, int(headings.size()), parent), name);
    grid->setHorizontalHeaderLabels(headings);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->horizontalHeader()->setHighlightSections(false);
    return grid;
}

// The tooltip is set only when it is not empty; the item is owned by whichever grid it is later
// given to with setItem.
QTableWidgetItem *cell(const QString &text, const QString &toolTip = {}) {
    auto *item = new QTableWidgetItem(text);
    if (!toolTip.isEmpty())
        item->setToolTip(toolTip);
    return item;
}

// Every column of `grid` as wide as the widest of its heading and `samples` (one row of texts,
// or several), the last one taking the rest; the grid no narrower than that, so that the window's
// default size shows every column whole. Texts longer than their sample are elided, and carry
// their whole text in the tooltip.
void fitColumnsTo(QTableWidget *grid, const QList<QStringList> &samples) {
    // The samples are put in as temporary rows only so that resizeColumnsToContents measures them;
    // a sample row shorter than the grid leaves its later columns to the heading and the other
    // rows.
    grid->setRowCount(int(samples.size()));
    for (int row = 0; row < samples.size(); ++row)
        for (int column = 0; column < samples.at(row).size(); ++column)
            grid->setItem(row, column, cell(samples.at(row).at(column)));
    grid->resizeColumnsToContents();
    // The frame counts on both sides; the sum is taken before the rows are removed, while the
    // columns still have their measured widths.
    int width = 2 * grid->frameWidth();
    for (int column = 0; column < grid->columnCount(); ++column)
        width += grid->columnWidth(column);
    // The grid is left empty for the real rows; its columns keep the widths just measured.
    grid->setRowCount(0);
    // With no minimum section size, a fixed column may stay narrower than the header's default
    // minimum when its texts are short.
    grid->horizontalHeader()->setMinimumSectionSize(0);
    // Every column but the last keeps its width; the last stretches over what the grid has beyond
    // the sum.
    for (int column = 0; column + 1 < grid->columnCount(); ++column)
        grid->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setMinimumWidth(width);
    // The minimum width already holds every column, so no horizontal scroll bar is shown.
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// An end before the start counts as zero seconds. Under a minute the text is "42 s"; from 60
// seconds on, 125 seconds gives "2 min 05 s", the seconds padded to two digits.
QString durationText(const QDateTime &start, const QDateTime &end) {
    const qint64 seconds = qMax<qint64>(0, start.secsTo(end));
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// QDate::month() runs from 1 to 12, hence the index minus one; a date in March gives "mars"
// followed by its year.
QString monthName(const QDate &date) {
    static const char *const months[] = {"janvier",   "février", "mars",     "avril",
                                         "mai",       "juin",    "juillet",  "août",
                                         "septembre", "octobre", "novembre", "décembre"};
    return QString::fromUtf8(months[date.month() - 1]) + QLatin1Char(' ') + QString::number(date.year());
}

// The day of the month on the heading's lower line, so that the 30 nights fit the window's width;
// the month above, over the nights it covers; the tooltip gives the rest, and weekends stand out
// in bold.
QTableWidgetItem *nightHeading(const QDate &night, bool first) {
    // QDate::dayOfWeek() runs from 1 (Monday) to 7 (Sunday), hence the index minus one; the names
    // are plain ASCII, so fromLatin1 reads them.
    static const char *const days[] = {"lundi",    "mardi",  "mercredi", "jeudi",
                                       "vendredi", "samedi", "dimanche"};
    // The day is always two digits; its bottom alignment leaves the header's upper line to the
    // month band.
    auto *item = new QTableWidgetItem(night.toString(QStringLiteral("dd")));
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    item->setToolTip(QStringLiteral("Nuit du %1 %2")
                         .arg(QString::fromLatin1(days[night.dayOfWeek() - 1]),
                              night.toString(QStringLiteral("dd/MM/yyyy"))));
    // MonthRole is set only on the first night shown and on each 1st of a month: NightHeader
    // starts a month band at each section that carries it.
    if (first || night.day() == 1)
        item->setData(StatusPage::MonthRole, monthName(night));
    // Saturday (6) and Sunday (7) are the only days at or above Qt::Saturday.
    if (night.dayOfWeek() >= Qt::Saturday) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
    }
    return item;
}

// A heading of two lines: the month's name over the nights it covers, the day below.
class NightHeader : public QHeaderView {
public:
    explicit NightHeader(QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent) {}

    // At least two font lines plus 6 pixels high, so that the month's line fits above the day's.
    QSize sizeHint() const override {
        QSize size = QHeaderView::sizeHint();
        size.setHeight(qMax(size.height(), 2 * fontMetrics().height() + 6));
        return size;
    }

protected:
    // The header is painted first, then each month's name is drawn over it in bold.
    void paintEvent(QPaintEvent *event) override {
        QHeaderView::paintEvent(event);
        QPainter painter(viewport());
        QFont font = painter.font();
        font.setBold(true);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        for (int section = 0; section < count(); ++section) {
            const QString month =
                model()->headerData(section, Qt::Horizontal, StatusPage::MonthRole).toString();
            if (month.isEmpty())
                continue;
            // A band runs from a section carrying a month over every following section without
            // one, that is up to the night before the next 1st of a month or the last section.
            int last = section;
            while (last + 1 < count() &&
                   model()->headerData(last + 1, Qt::Horizontal, StatusPage::MonthRole).toString().isEmpty())
                ++last;
            const int left = sectionViewportPosition(section);
            const int right = sectionViewportPosition(last) + sectionSize(last);
            // The band is inset 3 pixels on each side and lies 2 pixels below the top, one line
            // high; a name wider than its nights is elided, so a month with one night may show
            // only an ellipsis.
            const QRect band(left + 3, 2, right - left - 6, metrics.height());
            painter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(month, Qt::ElideRight, band.width()));
        }
    }
};

// The tooltip of a grid cell with held-back bookings: a heading, one line per listed booking with
// its reference, distributor and rooms, then one summary line for the bookings not listed, only
// when there are any.
QString heldBackText(const HeldBackCell &cell) {
    QStringList lines{QStringLiteral("Réservations en attente déduites :")};
    for (const HeldBackBooking &booking : cell.bookings)
        lines << QStringLiteral("%1 (%2), %3 chambre(s)")
                     .arg(booking.reference, booking.distributor)
                     .arg(booking.rooms);
    if (cell.otherBookings > 0)
        lines << QStringLiteral("et %1 autre(s) réservation(s), %2 chambre(s)")
                     .arg(cell.otherBookings)
                     .arg(cell.otherRooms);
    return lines.join(QLatin1Char('\n'));
}

// A button that is the tray menu's action under another caption.
QPushButton *commandButton(const char *name, const QString &caption, QAction *action, QWidget *parent) {
    auto *button = named(new QPushButton(caption, parent), name);
    // The button starts with the action's state and follows it on every change of the action; its
    // click triggers the action, so the menu and the button run the same code.
    button->setEnabled(action->isEnabled());
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // The button is the context of this connection, which ends when the button is destroyed.
    QObject::connect(action, &QAction::changed, button,
                     [button, action] { button->setEnabled(action->isEnabled()); });
    return button;
}

// A style sheet for the given selector: the colour as background, black text and 3 pixels of
// padding, which minimumSizeHint() counts for the banner.
QString colouredStyle(const char *widget, const QColor &colour) {
    return QStringLiteral("%1 { background: %2; color: black; padding: 3px; }")
        .arg(QString::fromLatin1(widget), colour.name());
}

// A stop is no error of the run's: it is said, but the row keeps the failures met before it.
QString runErrorText(const RunRecord &run) {
    // A stop after a failure keeps both, as "text ; Interrompue (arrêt demandé)"; a stop alone
    // shows only the stop's text.
    if (!run.stopped)
        return run.errorText;
    const QString stopped = QStringLiteral("Interrompue (arrêt demandé)");
    return run.errorText.isEmpty() ? stopped : run.errorText + QStringLiteral(" ; ") + stopped;
}

} // namespace

// The colours of the levels, shared by the channel rows, the banner, the verdict, the alert rows,
// the grid's cells and its legend; SimulationColour marks simulated runs and captions.
const QColor StatusPage::OkColour(0xc8, 0xe6, 0xc9);
const QColor StatusPage::WarningColour(0xff, 0xcc, 0x80);
const QColor StatusPage::CriticalColour(0xef, 0x9a, 0x9a);
const QColor StatusPage::UnknownColour(0xe0, 0xe0, 0xe0);
const QColor StatusPage::SimulationColour(0xbb, 0xde, 0xfb);
// Appended to a grid cell's count when held-back bookings were deducted from it, as in "1*".
const QString StatusPage::HeldBackMark = QStringLiteral("*");
const QString StatusPage::NoUploadText = QStringLiteral("Aucun envoi de disponibilités enregistré.");

// Unknown, and any value the switch does not name, fall through to UnknownColour.
QColor StatusPage::levelColour(HealthState level) {
    switch (level) {
    case HealthState::Ok:
        return OkColour;
    case HealthState::Warning:
        return WarningColour;
    case HealthState::Critical:
        return CriticalColour;
    case HealthState::Unknown:
        break;
    }
    return UnknownColour;
}

// The page is built from top to bottom: the verdict beside the next run, the failure banner, the
// progress line with its command buttons, the history problem line, the channel table and the tabs
// of details.
StatusPage::StatusPage(const QString &logFile, QAction *update, QAction *simulate, QAction *stop,
                       QWidget *parent)
    : QWidget(parent)
    , m_logFile(logFile)
    , m_afterRun(IdleText) {
    setObjectName(QStringLiteral("tabStatus"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto *top = new QHBoxLayout;
    m_verdict = named(new QLabel(this), "labVerdict");
    QFont bold = m_verdict->font();
    bold.setBold(true);
    m_verdict->setFont(bold);
    // An ignored horizontal size policy keeps a long verdict from widening the window;
    // showVerdict() puts the whole text in the tooltip.
    m_verdict->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_verdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_nextRunLabel = named(new QLabel(this), "labNextRun");
    top->addWidget(m_verdict, 1);
    top->addWidget(m_nextRunLabel);
    layout->addLayout(top);

    m_banner = named(new QFrame(this), "frmFailure");
    // The advice takes the first row beside the "Détails" button; the details, hidden until the
    // button is checked, span both columns of the second row.
    auto *bannerLayout = new QGridLayout(m_banner);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerLayout->setSpacing(2);
    m_failure = named(new QLabel(m_banner), "labFailure");
    m_failure->setWordWrap(true);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_failureDetailsButton = named(new QPushButton(QStringLiteral("Détails"), m_banner), "btnFailureDetails");
    m_failureDetailsButton->setCheckable(true);
    m_failureDetails = named(new QLabel(m_banner), "labFailureDetails");
    m_failureDetails->setWordWrap(true);
    m_failureDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_failureDetails->hide();
    bannerLayout->addWidget(m_failure, 0, 0);
    bannerLayout->addWidget(m_failureDetailsButton, 0, 1, Qt::AlignTop);
    bannerLayout->addWidget(m_failureDetails, 1, 0, 1, 2);
    bannerLayout->setColumnStretch(0, 1);
    // The checkable button shows or hides the details; showBanner() unchecks it when no failure is
    // left.
    connect(m_failureDetailsButton, &QPushButton::toggled, m_failureDetails, &QWidget::setVisible);
    m_failure->hide();
    // The banner stays hidden until showBanner() finds a failure to show.
    m_banner->hide();
    layout->addWidget(m_banner);

    auto *commands = new QHBoxLayout;
    m_progress = named(new QLabel(IdleText, this), "labProgress");
    m_progress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_progress->setMinimumWidth(0);
    // Like the verdict, the progress text never widens the window, however long a log line is.
    m_progress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_updateNow = commandButton("btnUpdateNow", QStringLiteral("Mettre à jour maintenant"), update, this);
    m_simulate = commandButton("btnSimulate", QStringLiteral("Simulation"), simulate, this);
    m_stop = commandButton("btnStop", QStringLiteral("Stop !"), stop, this);
    commands->addWidget(m_progress, 1);
    commands->addWidget(m_updateNow);
    commands->addWidget(m_simulate);
    commands->addWidget(m_stop);
    layout->addLayout(commands);

    // Hidden until the history cannot be read, or its health has no channel and gives a reason.
    m_history = named(new QLabel(this), "labHistory");
    m_history->setWordWrap(true);
    m_history->hide();
    layout->addWidget(m_history);

    m_channels = table("grdChannels",
                       {QStringLiteral("Canal"), QStringLiteral("État"), QStringLiteral("Dernier envoi"),
                        QStringLiteral("Dernière récupération"), QStringLiteral("Réservations du jour"),
                        QStringLiteral("Alertes du jour")},
                       this);
    // Room for every channel of the table, no more: the details below get the rest.
    m_channels->setFixedHeight(m_channels->horizontalHeader()->sizeHint().height() +
                               int(channelTable().size()) *
                                   m_channels->verticalHeader()->defaultSectionSize() +
                               2 * m_channels->frameWidth() + 2);
    layout->addWidget(m_channels);

    m_details = named(new QTabWidget(this), "pgcStatus");
    auto *gridTab = named(new QWidget, "tabAvailability");
    buildGridTab(gridTab);
    m_details->addTab(gridTab, QStringLiteral("Disponibilités envoyées"));
    // The alert and run grids are made without a parent; addTab gives them to the tab widget.
    m_alertList = table("grdAlerts",
                        {QStringLiteral("Heure"), QStringLiteral("Canal"), QStringLiteral("Réservation"),
                         QStringLiteral("Type"), QStringLiteral("Nuit"), QStringLiteral("Libres"),
                         QStringLiteral("Demandées")},
                        nullptr);
    m_details->addTab(m_alertList, QStringLiteral("Alertes du jour"));
    m_runs = table("grdRuns",
                   {QStringLiteral("Début"), QStringLiteral("Durée"), QStringLiteral("Type"),
                    QStringLiteral("Canal"), QStringLiteral("Envoyées"), QStringLiteral("Réservations"),
                    QStringLiteral("Alertes"), QStringLiteral("Erreur")},
                   nullptr);
    // Column 5 is "Réservations" and column 4 "Envoyées"; their headings explain the texts that
    // showRuns() writes in them.
    m_runs->horizontalHeaderItem(5)->setToolTip(QStringLiteral("Créées / modifiées / annulées"));
    m_runs->horizontalHeaderItem(4)->setToolTip(QStringLiteral("Disponibilités envoyées"));
    m_details->addTab(m_runs, QStringLiteral("Dernières mises à jour"));
    // The tabs take every pixel the fixed rows above leave.
    layout->addWidget(m_details, 1);

    // The widths come from the samples before any data is shown, then refresh() fills the rows.
    fitColumns();
    refresh();
}

StatusPage::~StatusPage() = default;

// The window's minimum is made as though the banner were shown, so that a failure does not make
// the window grow.
QSize StatusPage::minimumSizeHint() const {
    QSize size = QWidget::minimumSizeHint();
    if (m_banner->isHidden()) {
        // Two lines of advice beside the "Détails" button, as a failure of both channels writes.
        const int banner =
            qMax(m_failureDetailsButton->sizeHint().height(), 2 * m_failure->fontMetrics().lineSpacing());
        // The banner's style pads it by 3 pixels above and below.
        size.rheight() += banner + 6 + layout()->spacing();
    }
    return size;
}

void StatusPage::fitColumns() {
    // The widest texts each column shows whole.
    const QString date = QStringLiteral("00/00/0000 00:00:00");
    // A date followed by its longest relative part, as the channel table shows its last upload and
    // download.
    const QString dated = date + QStringLiteral(" (il y a 00 min)");
    QList<QStringList> channelSamples;
    for (const ChannelDefinition &channel : channelTable())
        channelSamples << QStringList{
            channel.displayName,  QStringLiteral("Avertissement"), dated, dated, QStringLiteral("000"),
            QStringLiteral("000")};
    // These rows carry only a state in column 1, so that the "État" column holds its longest word
    // as well.
    for (const char *state : {"Simulation seulement", "Jamais mis à jour", "Critique", "Correct"})
        channelSamples << QStringList{QString(), QString::fromUtf8(state)};
    fitColumnsTo(m_channels, channelSamples);

    QList<QStringList> runSamples;
    // One row per origin sizes the "Type" column; the rows of channel names below size the "Canal"
    // column.
    for (const RunOrigin origin : {RunOrigin::Scheduled, RunOrigin::Manual, RunOrigin::Simulation,
                                   RunOrigin::ReactivePush, RunOrigin::ReactivePull})
        runSamples << QStringList{date,
                                  QStringLiteral("00 min 00 s"),
                                  runOriginLabel(origin),
                                  QString(),
                                  QStringLiteral("0000"),
                                  QStringLiteral("00 / 00 / 00"),
                                  QStringLiteral("00"),
                                  QStringLiteral("Erreur")};
    for (const ChannelDefinition &channel : channelTable())
        runSamples << QStringList{QString(), QString(), QString(), channel.displayName};
    fitColumnsTo(m_runs, runSamples);

    QList<QStringList> alertSamples;
    for (const ChannelDefinition &channel : channelTable())
        alertSamples << QStringList{date,
                                    channel.displayName,
                                    QStringLiteral("CR-0000000000"),
                                    QStringLiteral("AP-STD"),
                                    QStringLiteral("00/00/0000"),
                                    QStringLiteral("00"),
                                    QStringLiteral("00")};
    fitColumnsTo(m_alertList, alertSamples);
}

// The combo box stays hidden until a first grid is listed; the caption says no upload was recorded
// until then.
void StatusPage::buildGridTab(QWidget *tab) {
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    auto *top = new QHBoxLayout;
    m_gridChannel = named(new QComboBox(tab), "cmbGridChannel");
    m_gridChannel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_gridChannel->hide();
    m_gridCaption = named(new QLabel(NoUploadText, tab), "labGrid");
    m_gridCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(m_gridChannel);
    top->addWidget(m_gridCaption, 1);
    layout->addLayout(top);
    // One column per night, starting from today; the NightHeader is owned by the grid once set.
    m_grid = named(new QTableWidget(0, GridNights, tab), "grdAvailability");
    m_grid->setHorizontalHeader(new NightHeader(m_grid));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setMinimumSectionSize(0);
    // Each night is as wide as two digits and the held-back mark plus 6 pixels, and no column can
    // be resized, so every night keeps that width.
    m_grid->horizontalHeader()->setDefaultSectionSize(
        m_grid->fontMetrics().horizontalAdvance(QStringLiteral("00") + HeldBackMark) + 6);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    // Four room types in view at least: the window grows to show them rather than a sliver.
    m_grid->setMinimumHeight(m_grid->horizontalHeader()->sizeHint().height() +
                             4 * m_grid->verticalHeader()->defaultSectionSize() +
                             m_grid->horizontalScrollBar()->sizeHint().height() + 2 * m_grid->frameWidth());
    layout->addWidget(m_grid, 1);
    m_legend = named(new QLabel(tab), "labGridLegend");
    m_legend->setTextFormat(Qt::RichText);
    // The legend's colours and mark are the ones showChosenGrid() gives to a count of 0, a count
    // of 1 and a cell with held-back bookings.
    m_legend->setText(
        QStringLiteral("<span style=\"background:%1\">&nbsp;0&nbsp;</span> complet &nbsp; "
                       "<span style=\"background:%2\">&nbsp;1&nbsp;</span> dernière chambre &nbsp; "
                       "<b>%3</b> réservations en attente déduites (le détail en survolant la case)")
            .arg(CriticalColour.name(), WarningColour.name(), HeldBackMark));
    layout->addWidget(m_legend);
    // The window's size is made with the grid's room, shown or not.
    for (QWidget *widget : {static_cast<QWidget *>(m_grid), static_cast<QWidget *>(m_legend)}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
        // Both stay hidden until showChosenGrid() has a grid to show.
        widget->hide();
    }
    layout->addStretch(0);
    // Only a choice made in the combo box reaches this slot: listGrids() blocks the box's signals
    // while it rebuilds it.
    connect(m_gridChannel, &QComboBox::currentIndexChanged, this, [this] { showChosenGrid(); });
}

void StatusPage::follow(const Engine &engine) {
    // The engine lives on its own thread: these connections are queued, in the order emitted.
    connect(&engine, &Engine::logLine, this,
            [this](const QDateTime &, const QString &text) { logLine(text); });
    connect(&engine, &Engine::availabilitySent, this, &StatusPage::showAvailability);
    // runEnded() sets the text that runFinished() then shows, hence the order of the two calls.
    connect(&engine, &Engine::runFinished, this, [this](const UpdateRunResult &result) {
        runEnded(result);
        // A look that found nothing to do, or deferred to another run, wrote no history.
        runFinished(result.outcome != RunOutcome::Idle && result.outcome != RunOutcome::Deferred);
    });
}

// The reader is opened on the first call and after any failure; it reads the health, the last
// RunCount runs and the last uploads in one pass before anything is shown.
void StatusPage::refresh() {
    try {
        if (!m_reader)
            m_reader = std::make_unique<RunHistoryReader>(m_logFile);
        const SyncHealth health = evaluateSyncHealth(*m_reader, currentDateTime());
        const QList<RunRecord> runs = m_reader->lastRuns(RunCount);
        const QList<StoredUpload> uploads = m_reader->lastUploads();
        // The old problem is cleared first: showHealth() writes the history's own problem only
        // while the line is hidden.
        showHistoryProblem({});
        showHealth(health);
        showRuns(runs);
        showStoredUploads(uploads);
    } catch (const std::exception &e) {
        // The next refresh opens it again.
        m_reader.reset();
        m_health.reset();
        showHistoryProblem(errorMessage(e));
        showChannels();
    } catch (...) {
        m_reader.reset();
        m_health.reset();
        showHistoryProblem(QStringLiteral("Erreur inconnue"));
        showChannels();
    }
    // The alerts are read whether the history could be read or not.
    readAlerts();
}

// Only the alerts since the start of today are listed; a failing read shows an empty list.
void StatusPage::readAlerts() {
    try {
        if (!m_alertReader)
            m_alertReader = std::make_unique<OverbookingAlertReader>(m_logFile);
        showAlerts(m_alertReader->since(currentDate().startOfDay()));
    } catch (...) {
        // The verdict falls back on the history's counts; the next refresh opens it again.
        m_alertReader.reset();
        showAlerts({});
    }
}

// An empty message hides the line.
void StatusPage::showHistoryProblem(const QString &message) {
    m_history->setText(message.isEmpty() ? QString()
                                         : QStringLiteral("Historique indisponible : ") + message);
    m_history->setVisible(!message.isEmpty());
}

void StatusPage::showHealth(const SyncHealth &health) {
    m_health = health;
    showChannels();
    // A history without a channel to show says why.
    if (health.channels.isEmpty() && m_history->isHidden() && !health.problem.isEmpty()) {
        m_history->setText(health.problem);
        m_history->show();
    }
}

// Without a health, the table is left empty; each row then takes its health's state colour on
// every cell.
void StatusPage::showChannels() {
    const QDateTime now = currentDateTime();
    const QList<ChannelHealth> channels = m_health ? m_health->channels : QList<ChannelHealth>();
    // Setting the row count to zero first drops every item of the previous rows.
    m_channels->setRowCount(0);
    m_channels->setRowCount(int(channels.size()));
    for (int row = 0; row < channels.size(); ++row) {
        const ChannelHealth &channel = channels.at(row);
        const ShownChannelState shown = shownChannelState(channel);
        // The state's tooltip gives the channel's last error with its time; a channel with no
        // error has no tooltip.
        const QString error = channel.lastErrorAt
                                  ? QStringLiteral("Dernière erreur le %1 : %2")
                                        .arg(frenchDateTime(*channel.lastErrorAt), channel.lastErrorText)
                                  : QString();
        const QList<QTableWidgetItem *> items{
            cell(channel.name.isEmpty() ? channelNameOrId(channel.channel) : channel.name),
            // A failing channel says when the reactive cycle tries it again.
            cell(channel.nextAttempt
                     ? shown.text + QStringLiteral(", prochaine tentative à %1")
                                        .arg(channel.nextAttempt->toString(QStringLiteral("HH:mm")))
                     : shown.text,
                 error),
            cell(dateWithRelative(channel.lastUpload, now)),
            cell(dateWithRelative(channel.lastBookings, now)),
            cell(QString::number(channel.bookingsToday)),
            cell(QString::number(channel.overbookingsToday)),
        };
        for (int column = 0; column < items.size(); ++column) {
            items.at(column)->setBackground(levelColour(shown.level));
            m_channels->setItem(row, column, items.at(column));
        }
    }
    // The verdict and the banner both weigh `m_health`, so they are drawn again with the rows.
    showVerdict();
    showBanner();
}

// A simulated run is coloured as a simulation even when it failed; any other run with an error is
// coloured as critical.
void StatusPage::showRuns(const QList<RunRecord> &runs) {
    m_runs->setRowCount(0);
    m_runs->setRowCount(int(runs.size()));
    for (int row = 0; row < runs.size(); ++row) {
        const RunRecord &run = runs.at(row);
        const bool simulation = run.origin == RunOrigin::Simulation;
        const QList<QTableWidgetItem *> items{
            cell(frenchDateTime(run.start)),
            cell(durationText(run.start, run.end), QStringLiteral("Fin : ") + frenchDateTime(run.end)),
            cell(runOriginLabel(run.origin)),
            cell(channelNameOrId(run.channel)),
            cell(run.uploaded ? QString::number(run.availabilitiesSent) : QString()),
            cell(run.downloaded ? QStringLiteral("%1 / %2 / %3")
                                      .arg(run.counts.created)
                                      .arg(run.counts.modified)
                                      .arg(run.counts.cancelled)
                                : QString()),
            cell(run.downloaded ? QString::number(run.counts.overbookingAlerts) : QString()),
            cell(runErrorText(run), run.errorText),
        };
        for (int column = 0; column < items.size(); ++column) {
            if (simulation)
                items.at(column)->setBackground(SimulationColour);
            else if (!run.errorText.isEmpty())
                items.at(column)->setBackground(CriticalColour);
            m_runs->setItem(row, column, items.at(column));
        }
    }
}

// Keyed by channel and by simulation, so a channel's latest real upload and its latest simulation
// are kept side by side, each replacing the one before it.
void StatusPage::showAvailability(const SentAvailability &sent) {
    m_sent.insert({sent.channel, sent.simulation}, sent);
    listGrids(sent);
}

void StatusPage::showStoredUploads(const QList<StoredUpload> &uploads) {
    // What this process sent is as new as the history's, unless another program sharing the data
    // folder (a service) sent since.
    std::optional<SentAvailability> latest;
    // Stored uploads are real ones: each goes under the channel's real key, and only when its grid
    // can be read and it is newer than what is held.
    for (const StoredUpload &stored : uploads) {
        const std::optional<SentAvailability> sent = sentAvailabilityFromGrid(stored.channel, stored.grid);
        const QPair<QString, bool> key(stored.channel, false);
        if (!sent || (m_sent.contains(key) && m_sent[key].at >= sent->at))
            continue;
        m_sent.insert(key, *sent);
        if (!latest || sent->at > latest->at)
            latest = sent;
    }
    // When none was taken, the grid keeps what it shows.
    if (latest)
        listGrids(*latest);
}

// Every kept entry is listed, whichever entry is chosen.
void StatusPage::listGrids(const SentAvailability &chosen) {
    // The entries in the channel table's order, each upload before its simulation; `chosen`, the
    // one that came last, is shown: after a real run, its latest real upload.
    const QSignalBlocker blocker(m_gridChannel);
    m_gridChannel->clear();
    for (const ChannelDefinition &channel : channelTable())
        for (const bool simulation : {false, true}) {
            if (!m_sent.contains({channel.id, simulation}))
                continue;
            // addItem stores the channel id under Qt::UserRole; the simulation flag goes under the
            // next role, and the pair is the key of `m_sent`.
            m_gridChannel->addItem(simulation ? channel.displayName + QStringLiteral(" (simulation)")
                                              : channel.displayName,
                                   channel.id);
            m_gridChannel->setItemData(m_gridChannel->count() - 1, simulation, Qt::UserRole + 1);
            // When `chosen` is not listed, the box keeps the item it selected itself, the first
            // one.
            if (channel.id == chosen.channel && simulation == chosen.simulation)
                m_gridChannel->setCurrentIndex(m_gridChannel->count() - 1);
        }
    m_gridChannel->show();
    showChosenGrid();
}

// An empty box yields an empty id and false, a key `m_sent` never holds, so the caption says no
// upload was recorded and the grid and its legend are hidden.
void StatusPage::showChosenGrid() {
    const QPair<QString, bool> key(m_gridChannel->currentData().toString(),
                                   m_gridChannel->currentData(Qt::UserRole + 1).toBool());
    if (!m_sent.contains(key)) {
        m_gridCaption->setText(NoUploadText);
        m_gridCaption->setStyleSheet({});
        m_grid->hide();
        m_legend->hide();
        return;
    }
    const SentAvailability &sent = m_sent[key];
    const QString when = sent.at.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss"));
    const QDate today = currentDate();
    // A simulation's caption says nothing was sent and is coloured as a simulation; a real
    // upload's caption has no colour.
    m_gridCaption->setText(
        sent.simulation
            ? QStringLiteral("Simulation du %1, colonne de type %2 : rien n'a été envoyé.")
                  .arg(when)
                  .arg(sent.roomTypeIndex)
            : QStringLiteral("Envoyé le %1, colonne de type %2, après déduction des réservations en attente.")
                  .arg(when)
                  .arg(sent.roomTypeIndex));
    m_gridCaption->setStyleSheet(sent.simulation ? colouredStyle("QLabel", SimulationColour) : QString());

    // The rows are the room types in the order they first appear in the upload; the counts and
    // held-back cells are keyed by type and night.
    QStringList types;
    QHash<QPair<QString, QDate>, int> counts;
    for (const AvailabilityRow &row : sent.rows) {
        if (!types.contains(row.type))
            types << row.type;
        counts.insert({row.type, row.date}, row.count);
    }
    QHash<QPair<QString, QDate>, HeldBackCell> held;
    for (const HeldBackCell &heldCell : sent.heldBack)
        held.insert({heldCell.type, heldCell.date}, heldCell);

    // clear() drops the cells and the headings, which are all set again below.
    m_grid->clear();
    m_grid->setRowCount(int(types.size()));
    m_grid->setVerticalHeaderLabels(types);
    for (int night = 0; night < GridNights; ++night)
        m_grid->setHorizontalHeaderItem(night, nightHeading(today.addDays(night), night == 0));
    for (int row = 0; row < types.size(); ++row)
        for (int night = 0; night < GridNights; ++night) {
            const QPair<QString, QDate> at(types.at(row), today.addDays(night));
            const auto count = counts.constFind(at);
            if (count == counts.constEnd())
                continue; // beyond the channel's window
            const auto bookings = held.constFind(at);
            const bool heldBack = bookings != held.constEnd();
            // A count of 1 with deducted bookings reads "1*", is coloured as a warning and lists
            // those bookings in its tooltip.
            auto *item = cell(QString::number(count.value()) + (heldBack ? HeldBackMark : QString()));
            item->setTextAlignment(Qt::AlignCenter);
            if (count.value() == 0)
                item->setBackground(CriticalColour);
            else if (count.value() == 1)
                item->setBackground(WarningColour);
            if (heldBack)
                item->setToolTip(heldBackText(bookings.value()));
            m_grid->setItem(row, night, item);
        }
    m_grid->show();
    m_legend->show();
}

// An empty list hides the banner.
void StatusPage::showFailure(const QDateTime &at, const QList<ChannelFailure> &failures) {
    m_failedAt = at;
    m_failures = failures;
    showBanner();
}

// With no failure, the banner and its advice are hidden and the details unchecked, so they start
// folded at the next failure.
void StatusPage::showBanner() {
    const bool failing = !m_failures.isEmpty();
    m_banner->setVisible(failing);
    m_failure->setVisible(failing);
    if (!failing) {
        m_failureDetailsButton->setChecked(false);
        return;
    }
    const QDateTime now = currentDateTime();
    // The banner takes the level of the failing channels' rows below it.
    HealthState level = HealthState::Warning;
    QStringList details{QStringLiteral("Échec de la mise à jour du %1 :").arg(frenchDateTime(m_failedAt))};
    for (const ChannelFailure &failure : m_failures) {
        // A failure without a channel shows its message alone.
        details << (failure.channel.isEmpty() ? failure.message
                                              : failure.channel + QStringLiteral(" : ") + failure.message);
        if (!m_health)
            continue;
        for (const ChannelHealth &channel : m_health->channels)
            if (channel.name == failure.channel && channel.state == HealthState::Critical)
                level = HealthState::Critical;
    }
    // The advice also depends on the next run and on the time, which is why showNextRun() redraws
    // the banner.
    m_failure->setText(failureAdvice(m_failures, m_nextRun, now));
    m_failureDetails->setText(details.join(QLatin1Char('\n')));
    m_banner->setStyleSheet(colouredStyle("QFrame#frmFailure", levelColour(level)));
}

// The alerts are taken newest first, and every row is coloured as a warning; the tab shows their
// number when there are any.
void StatusPage::showAlerts(const QList<OverbookingAlert> &alerts) {
    m_alertList->setRowCount(0);
    m_alertList->setRowCount(int(alerts.size()));
    for (int row = 0; row < alerts.size(); ++row) {
        const OverbookingAlert &alert = alerts.at(row);
        const QList<QTableWidgetItem *> items{
            cell(frenchDateTime(alert.at)),
            cell(channelNameOrId(alert.channel)),
            cell(peerText(alert.reference), peerText(alert.reference)),
            cell(peerText(alert.type)),
            cell(alert.night.toString(QStringLiteral("dd/MM/yyyy"))),
            cell(QString::number(alert.freeRooms)),
            cell(QString::number(alert.askedRooms)),
        };
        for (int column = 0; column < items.size(); ++column) {
            items.at(column)->setBackground(WarningColour);
            m_alertList->setItem(row, column, items.at(column));
        }
    }
    const int tab = m_details->indexOf(m_alertList);
    m_details->setTabText(tab, alerts.isEmpty() ? QStringLiteral("Alertes du jour")
                                                : QStringLiteral("Alertes du jour (%1)").arg(alerts.size()));
    // More alerts than before bring their tab forward; the first read after the page was made only
    // counts them, so the alerts already there raise no alertsAdded.
    if (alerts.size() > m_alertCount) {
        m_details->setCurrentIndex(tab);
        if (m_alertsRead) {
            // Newest first: the new ones lead the list.
            QList<OverbookingAlert> added = alerts.first(alerts.size() - m_alertCount);
            std::reverse(added.begin(), added.end());
            emit alertsAdded(added);
        }
    }
    // A list that shrank, as at midnight, emits nothing and becomes the new count.
    m_alertCount = alerts.size();
    m_alertsRead = true;

    // The verdict gets the number of alerts and the newest one's description; with no alert it
    // gets the empty summary.
    m_alerts = {};
    if (!alerts.isEmpty()) {
        const OverbookingAlert &last = alerts.first();
        m_alerts.count = int(alerts.size());
        m_alerts.last = QStringLiteral("réservation %1 (%2), type %3, nuit du %4")
                            .arg(peerText(last.reference), channelNameOrId(last.channel), peerText(last.type),
                                 last.night.toString(QStringLiteral("dd/MM/yyyy")));
    }
    showVerdict();
}

// The verdict weighs the health, the alerts' summary and the time; with no health, statusVerdict
// receives an empty optional.
StatusVerdict StatusPage::verdict() const {
    return statusVerdict(m_health, m_alerts, currentDateTime());
}

void StatusPage::showVerdict() {
    const StatusVerdict shown = verdict();
    m_verdict->setText(shown.text);
    m_verdict->setToolTip(shown.text);
    m_verdict->setStyleSheet(colouredStyle("QLabel", levelColour(shown.level)));
    // Emitted at each redraw, even when the verdict is unchanged.
    emit verdictShown(shown);
}

void StatusPage::showNextRun(const std::optional<QDateTime> &next, bool autoUpdate) {
    m_nextRun = next;
    m_autoUpdate = autoUpdate;
    const QDateTime now = currentDateTime();
    // A next run already in the past reads as late: the relative part "(il y a" becomes "(en
    // retard de". With no next run, the text tells whether automatic updates are on.
    m_nextRunLabel->setText(next ? QStringLiteral("Prochaine mise à jour : %1")
                                       .arg(dateWithRelative(next, now).replace(
                                           QStringLiteral("(il y a"), QStringLiteral("(en retard de")))
                            : autoUpdate ? QStringLiteral("Aucune mise à jour planifiée")
                                         : QStringLiteral("Mises à jour automatiques désactivées"));
    // The advice of the banner names the next run, so it is redrawn with it.
    showBanner();
}

void StatusPage::refreshTimes() {
    // A channel grows late without a run: its state is weighed again (the history is small).
    if (m_reader) {
        try {
            showHealth(evaluateSyncHealth(*m_reader, currentDateTime()));
        } catch (...) {
            // The next run's refresh says it.
        }
    }
    // At midnight the day's alerts are yesterday's.
    readAlerts();
    // The relative times of the rows are redrawn even when the health could not be weighed again.
    showChannels();
    // Shown again with the same values, so that its relative time follows the clock.
    showNextRun(m_nextRun, m_autoUpdate);
}

// Log lines move the progress line only from here until runFinished().
void StatusPage::runStarted(bool simulation) {
    m_running = true;
    m_simulationRunning = simulation;
}

void StatusPage::logLine(const QString &text) {
    // A look that finds nothing to do writes nothing: the page stays still.
    if (m_running)
        m_progress->setText((m_simulationRunning ? SimulatingText : RunningText) + QStringLiteral(" ") +
                            text);
}

// A stop is said for a simulation as for an update; a simulation that ends otherwise says nothing
// was sent; a real run that found nothing to do or was deferred keeps the text of the run before
// it.
void StatusPage::runEnded(const UpdateRunResult &result) {
    const QString when = frenchDateTime(result.start);
    if (result.outcome == RunOutcome::Stopped)
        m_afterRun = result.simulation ? QStringLiteral("Simulation du %1 interrompue.").arg(when)
                                       : QStringLiteral("Mise à jour du %1 interrompue.").arg(when);
    else if (result.simulation)
        m_afterRun = QStringLiteral("Simulation du %1 terminée : rien n'a été envoyé aux canaux.").arg(when);
    else if (result.outcome != RunOutcome::Idle && result.outcome != RunOutcome::Deferred)
        m_afterRun = IdleText;
}

// The progress line shows the text runEnded() left; the history is read again only when the run
// wrote to it.
void StatusPage::runFinished(bool historyChanged) {
    m_running = false;
    m_simulationRunning = false;
    m_progress->setText(m_afterRun);
    if (historyChanged)
        refresh();
}

} // namespace velmora
