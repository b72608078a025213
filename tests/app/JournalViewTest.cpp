#include "app/window/JournalView.h"
#include "app/window/JournalLineDialog.h"
#include "app/window/LogViewModel.h"
#include "common/Clock.h"
#include "log/OperationLog.h"
#include "support/TestApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <ostream>

using namespace velmora;

namespace {

const QDateTime Now(QDate(2026, 12, 13), QTime(10, 14, 2));

// A log written as the engine writes it, and the journal grid over it, on screen (off screen),
// about ten rows high. The QApplication is the window tests' own (made before any test runs).
class JournalViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qobject_cast<QApplication *>(QCoreApplication::instance()));
        setClockForTesting([] { return Now; });
        log.open(test::makeTempFolder() + QStringLiteral("/Log/Log.db"));
    }
    void TearDown() override {
        view.reset();
        model.reset();
        setClockForTesting({});
    }

    void show() {
        model = std::make_unique<LogViewModel>(log.fileName());
        view = std::make_unique<JournalView>();
        view->showLog(model.get());
        view->setColumnWidth(LogViewModel::DateColumn, 130);
        view->setColumnWidth(LogViewModel::TextColumn, 300);
        view->resize(460, view->verticalHeader()->defaultSectionSize() * 10 + 2 * view->frameWidth());
        view->show();
        QCoreApplication::processEvents();
    }
    QModelIndex shownIndex(int row, int column = LogViewModel::TextColumn) const {
        return view->model()->index(row, column);
    }
    QString shownText(int row) const { return shownIndex(row).data().toString(); }
    // The line in the grid's first visible row (as std::string: a failure shows it as text).
    std::string topLine() const {
        QCoreApplication::processEvents();
        return shownText(view->indexAt(QPoint(2, 2)).row()).toStdString();
    }
    // As the desktop sends it: a click, then the second press as a double-click.
    void doubleClick(int row) const {
        const QPoint where = view->visualRect(shownIndex(row)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, where);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, where);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, where);
    }
    // What the window does when the engine signals new lines.
    void arrive(const QStringList &lines) {
        for (const QString &line : lines)
            log.WriteLog(line);
        model->refresh();
        QCoreApplication::processEvents();
    }

    OperationLog log;
    std::unique_ptr<LogViewModel> model;
    std::unique_ptr<JournalView> view;
};

const QString LongError = QStringLiteral(
    "Erreur : AVAILPRO : Connexion impossible à 127.0.0.1:18777 : le serveur ne répond pas. Détail technique "
    ": "
    "Failed to connect to 127.0.0.1 port 18777 after 0 ms: Couldn't connect to server (demande "
    "UpdateInventory de l'hôtel 4211 sur 365 jours, 3 types de chambre, envoyée après deux essais)");

TEST_F(JournalViewTest, EachKindHasItsLookAndInformationKeepsTheStyles) {
    const QString red = QStringLiteral("#d01c1c");
    const QString orange = QStringLiteral("#d07000");
    // An alert must not look like the routine warnings around it.
    const QString purple = QStringLiteral("#8e24aa");
    const struct {
        QString text;
        LogKind kind;
        QString colour; // empty: the style's own, and no icon
    } cases[] = {
        {LongError, LogKind::Error, red},
        {QStringLiteral("AVAILPRO : error : 3,Invalid login,"), LogKind::Error, red},
        {QStringLiteral("CHAMONIXRESA : surréservation : réservation R12, type 3, nuit du 14/12/2026 : 0 "
                        "chambre(s) libre(s) pour 1 demandée(s)."),
         LogKind::Alert, purple},
        {QStringLiteral("AVAILPRO : warning : 7,Rate missing,"), LogKind::Warning, orange},
        // The look is the kind its writer gave: these words alone told nothing.
        {QStringLiteral("Une autre mise à jour est en cours pour ce dossier de données."), LogKind::Warning,
         orange},
        {QStringLiteral("Debut de la mise à jour"), LogKind::Information, {}},
        {QStringLiteral("AVAILPRO : 1 réservation(s) internet en attente déduite(s) des disponibilités."),
         LogKind::Information,
         {}},
    };
    const int count = static_cast<int>(std::size(cases));
    for (const auto &c : cases)
        log.WriteLog(c.text, c.kind);
    show();
    // and the line the log's opening writes, the oldest
    ASSERT_EQ(view->model()->rowCount(), count + 1);
    for (int i = 0; i < count; ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.text.toStdString());
        const int row = count - 1 - i; // newest first
        ASSERT_EQ(shownText(row), c.text);
        EXPECT_EQ(shownIndex(row).data(LogViewModel::KindRole).toInt(), static_cast<int>(c.kind));
        const QVariant colour = shownIndex(row).data(Qt::ForegroundRole);
        const QIcon icon = shownIndex(row).data(Qt::DecorationRole).value<QIcon>();
        if (c.colour.isEmpty()) {
            EXPECT_FALSE(colour.isValid());
            EXPECT_TRUE(icon.isNull());
        } else {
            EXPECT_EQ(colour.value<QColor>(), QColor(c.colour));
            EXPECT_EQ(shownIndex(row, LogViewModel::DateColumn).data(Qt::ForegroundRole).value<QColor>(),
                      QColor(c.colour));
            EXPECT_FALSE(icon.isNull());
        }
        EXPECT_FALSE(shownIndex(row, LogViewModel::DateColumn).data(Qt::DecorationRole).isValid());
        const QVariant font = shownIndex(row).data(Qt::FontRole);
        EXPECT_EQ(font.isValid() && font.value<QFont>().bold(), c.kind == LogKind::Alert);
    }
}

TEST_F(JournalViewTest, ALongLineIsWholeInTheTooltipAndInTheBoxADoubleClickOpens) {
    log.WriteLog(QStringLiteral("Debut de la mise à jour"));
    log.WriteLog(LongError);
    log.WriteLog(QStringLiteral("Fin de la mise à jour"));
    show();
    ASSERT_EQ(shownText(1), LongError);
    // The grid's column is far too narrow for it: the whole text is in the tooltip, on both columns.
    ASSERT_LT(view->columnWidth(LogViewModel::TextColumn), view->fontMetrics().horizontalAdvance(LongError));
    for (const int column : {LogViewModel::DateColumn, LogViewModel::TextColumn}) {
        QTextDocument tooltip;
        tooltip.setHtml(shownIndex(1, column).data(Qt::ToolTipRole).toString());
        EXPECT_EQ(tooltip.toPlainText(), LongError);
    }

    doubleClick(1);
    JournalLineDialog *box = view->lineView();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Ligne du journal"));
    auto *text = box->findChild<QPlainTextEdit *>(QStringLiteral("memText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), LongError);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("labDate"))->text(),
              QStringLiteral("13/12/2026 10:14:02"));

    auto *copy = box->findChild<QPushButton *>(QStringLiteral("btnCopy"));
    auto *close = box->findChild<QPushButton *>(QStringLiteral("btnClose"));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("Copier"));
    EXPECT_EQ(close->text(), QStringLiteral("Fermer"));
    QGuiApplication::clipboard()->clear();
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), LongError);

    // A second double-click shows its line in the same box.
    doubleClick(0);
    EXPECT_EQ(view->lineView(), box);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Fin de la mise à jour"));

    close->click();
    EXPECT_FALSE(box->isVisible());
}

// New lines arrive at the top. The line the user reads stays where it is, wherever the grid was
// scrolled to; at the top, the new lines show. In both ways a style may scroll (by rows, by pixels).
class JournalScrollTest : public JournalViewTest,
                          public ::testing::WithParamInterface<QAbstractItemView::ScrollMode> {};

TEST_P(JournalScrollTest, NewLinesKeepTheLineBeingReadAndShowAtTheTop) {
    for (int i = 0; i < 60; ++i)
        log.WriteLog(QStringLiteral("ligne %1").arg(i));
    show();
    view->setVerticalScrollMode(GetParam());
    ASSERT_EQ(topLine(), "ligne 59");

    const struct {
        const char *where;
        std::function<void(JournalView &)> scroll;
        std::string top;
    } cases[] = {
        {"in the middle",
         [this](JournalView &v) { v.scrollTo(shownIndex(30), QAbstractItemView::PositionAtTop); },
         "ligne 29"},
        {"at the bottom", [](JournalView &v) { v.scrollToBottom(); }, ""},
    };
    int written = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        c.scroll(*view);
        const std::string reading = topLine();
        if (!c.top.empty()) {
            ASSERT_EQ(reading, c.top);
        }
        ASSERT_NE(reading, "ligne 59");
        arrive({QStringLiteral("nouvelle %1").arg(written), QStringLiteral("nouvelle %1").arg(written + 1),
                QStringLiteral("nouvelle %1").arg(written + 2)});
        written += 3;
        EXPECT_EQ(shownText(0), QStringLiteral("nouvelle %1").arg(written - 1));
        EXPECT_EQ(topLine(), reading);
    }

    view->scrollToTop();
    ASSERT_EQ(topLine(), "nouvelle 5");
    arrive({QStringLiteral("au sommet 1"), QStringLiteral("au sommet 2")});
    EXPECT_EQ(topLine(), "au sommet 2");
}

INSTANTIATE_TEST_SUITE_P(ScrollModes, JournalScrollTest,
                         ::testing::Values(QAbstractItemView::ScrollPerItem,
                                           QAbstractItemView::ScrollPerPixel));

} // namespace
