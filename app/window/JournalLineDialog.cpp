/*
 * Shows one journal line in a dialog: a date label above a read-only, wrapping text box, with a
 * row of buttons that copy the text or close the dialog. setLine() fills both parts, and text()
 * reads back what the box holds. The copy button uses text(), so a copy always takes the whole
 * text last given to setLine(), whatever part of it is selected.
 */
#include "app/window/JournalLineDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

JournalLineDialog::JournalLineDialog(QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgJournalLine"));
    setWindowTitle(QStringLiteral("Ligne du journal"));
    labDate = new QLabel(this);
    labDate->setObjectName(QStringLiteral("labDate"));
    memText = new QPlainTextEdit(this);
    memText->setObjectName(QStringLiteral("memText"));
    memText->setReadOnly(true);
    memText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Read-only text takes no keyboard selection by default: a reader copies with the keys too.
    memText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *copy = new QPushButton(QStringLiteral("Copier"), this);
    copy->setObjectName(QStringLiteral("btnCopy"));
    copy->setToolTip(QStringLiteral("Copier le texte entier de la ligne"));
    auto *close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    // Default button: Enter closes the box, the same way Fermer does.
    close->setDefault(true);
    // The text is read through text() at the click, not captured here, so the box can be reused
    // for another line and still copy the right text.
    connect(copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(text()); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labDate);
    // Stretch factor 1: the text box takes all the height the dialog gains when resized, while the
    // date and the buttons keep theirs.
    layout->addWidget(memText, 1);
    layout->addLayout(buttons);
    resize(560, 260);
}

void JournalLineDialog::setLine(const QString &date, const QString &text) {
    labDate->setText(date);
    memText->setPlainText(text);
}

QString JournalLineDialog::text() const {
    return memText->toPlainText();
}

} // namespace velmora
