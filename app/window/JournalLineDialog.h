#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace velmora {

// One journal line shown whole, in a read-only box the user can select and copy from: the date
// above, the text wrapped below, "Copier" (the whole text to the clipboard) and "Fermer".
// Its children are named `labDate`, `memText`, `btnCopy` and `btnClose`.
class JournalLineDialog : public QDialog {
    Q_OBJECT
public:
    explicit JournalLineDialog(QWidget *parent = nullptr);

    void setLine(const QString &date, const QString &text);
    QString text() const;

private:
    QLabel *labDate = nullptr;
    QPlainTextEdit *memText = nullptr;
};

} // namespace velmora
