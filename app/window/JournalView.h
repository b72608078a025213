#pragma once

#include <QPointer>
#include <QTableView>

namespace velmora {

class JournalLineDialog;
class JournalLookModel;
class LogViewModel;

// The "Journal" page's grid: the operation log newest line first, one line per row, errors,
// warnings and alerts in their look (JournalLookModel), the whole text in the tooltip, and a
// double-click that opens the line whole in a box to read and copy from (JournalLineDialog, one
// box reused).
//
// New lines arrive at the top. While the user reads older lines (the grid scrolled down), the
// grid keeps showing the lines being read; at the top, it shows the new lines as they come. When
// more lines arrive at once than the log view holds in a page, the view starts again from the
// newest line, and so does the grid.
class JournalView : public QTableView {
    Q_OBJECT
public:
    explicit JournalView(QWidget *parent = nullptr);

    // Shows `log` (called once), which the caller keeps alive as long as this grid.
    void showLog(LogViewModel *log);
    // Opens (or brings forward) the box showing the line of `index`'s row whole.
    void openLine(const QModelIndex &index);
    // The box of the last line opened while it is open, else null.
    JournalLineDialog *lineView() const;

private:
    void rowsAboutToArrive(const QModelIndex &parent, int first);
    void rowsArrived(const QModelIndex &parent, int first, int last);

    JournalLookModel *m_look = nullptr;
    QPointer<JournalLineDialog> m_lineView;
    // Where the grid stood before rows arrived at the top; -1 when nothing is to be kept.
    int m_scrollBefore = -1;
    int m_lengthBefore = 0;
};

} // namespace velmora
