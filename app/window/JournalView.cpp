#include "app/window/JournalView.h"

#include "app/window/JournalLineDialog.h"
#include "app/window/JournalLookModel.h"
#include "app/window/LogViewModel.h"

#include <QHeaderView>
#include <QScrollBar>

namespace velmora {

JournalView::JournalView(QWidget *parent)
    : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    setWordWrap(false);
    connect(this, &QAbstractItemView::doubleClicked, this, &JournalView::openLine);
}

void JournalView::showLog(LogViewModel *log) {
    if (!m_look) {
        m_look = new JournalLookModel(this);
        setModel(m_look);
        // Made after the grid's and its header's own connections, so that the rows are counted
        // in by the time the position is set again.
        connect(m_look, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &parent, int first) { rowsAboutToArrive(parent, first); });
        connect(m_look, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &parent, int first, int last) { rowsArrived(parent, first, last); });
        // The log view read its newest page again: the rows held before are gone.
        connect(m_look, &QAbstractItemModel::modelReset, this, &QAbstractItemView::scrollToTop);
    }
    m_look->setSourceModel(log);
}

void JournalView::openLine(const QModelIndex &index) {
    if (!index.isValid() || !model())
        return;
    const QString date = model()->index(index.row(), LogViewModel::DateColumn).data().toString();
    const QString text = model()->index(index.row(), LogViewModel::TextColumn).data().toString();
    if (!m_lineView) {
        // A box of its own beside the window, never a nested loop: the journal goes on filling.
        m_lineView = new JournalLineDialog(window());
        m_lineView->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_lineView->setLine(date, text);
    m_lineView->show();
    m_lineView->raise();
    m_lineView->activateWindow();
}

JournalLineDialog *JournalView::lineView() const {
    return m_lineView;
}

void JournalView::rowsAboutToArrive(const QModelIndex &parent, int first) {
    // Pages of older lines arrive at the bottom and move nothing.
    const int scroll = verticalScrollBar()->value();
    if (parent.isValid() || first != 0 || scroll == 0) {
        m_scrollBefore = -1;
        return;
    }
    m_scrollBefore = scroll;
    m_lengthBefore = verticalHeader()->length();
}

void JournalView::rowsArrived(const QModelIndex &parent, int first, int last) {
    if (parent.isValid() || first != 0 || m_scrollBefore < 0)
        return;
    // The scroll bar's range is updated later, at the next layout: updated now, it takes the
    // position below the new rows.
    updateGeometries();
    const int shift = verticalScrollMode() == QAbstractItemView::ScrollPerItem
                          ? last - first + 1
                          : verticalHeader()->length() - m_lengthBefore;
    verticalScrollBar()->setValue(m_scrollBefore + shift);
    m_scrollBefore = -1;
}

} // namespace velmora
