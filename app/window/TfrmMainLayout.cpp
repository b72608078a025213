// The window's events: the close button that sends it to the tray, Enter for "Minimiser", and
// the resize rule of the journal and the bottom panel.
#include "app/window/TfrmMain.h"

#include "app/window/JournalView.h"
#include "app/window/LogViewModel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

namespace velmora {

void TfrmMain::closeEvent(QCloseEvent *event) {
    if (m_phase != Phase::Open) {
        event->accept();
        return;
    }
    // "Sortie" is the only way out; a window manager's close button sends the window to the tray.
    event->ignore();
    guarded([this] { MinimizeToTray(); });
}

void TfrmMain::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_trayAvailable &&
        m_phase == Phase::Open)
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
}

void TfrmMain::keyPressEvent(QKeyEvent *event) {
    // "Minimiser" is the default button: Enter anywhere in the window presses it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        ui.btnMinimize->animateClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize) {
        if (watched == ui.dbgLog || watched == ui.panBottom) {
            applyResizeRule();
        } else if (watched == ui.edtStartingTimes->viewport()) {
            // Four columns across the list's width.
            const int width = qMax(1, ui.edtStartingTimes->viewport()->width() / 4);
            const int height = ui.edtStartingTimes->fontMetrics().height() + 4;
            ui.edtStartingTimes->setGridSize(QSize(width, height));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::applyResizeRule() {
    ui.dbgLog->setColumnWidth(
        LogViewModel::TextColumn,
        qMax(20, TfrmMainControls::logTextColumnWidth(ui.dbgLog->width(),
                                                      ui.dbgLog->columnWidth(LogViewModel::DateColumn))));
    ui.btnMinimize->move(TfrmMainControls::minimizeButtonLeft(ui.panBottom->width(), ui.btnMinimize->width()),
                         ui.btnMinimize->y());
}

} // namespace velmora
