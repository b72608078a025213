#include "common/PeerText.h"

#include <QList>
#include <gtest/gtest.h>

using velmora::peerText;

namespace {

TEST(PeerTextTest, ControlCharactersAreShownEscaped) {
    const struct {
        const char *name;
        QString text;
        QString shown;
    } cases[] = {
        {"plain text passes", QStringLiteral("Login refusé"), QStringLiteral("Login refusé")},
        {"a forged journal line", QStringLiteral("x\n0101 10:00:00 Mise à jour terminée avec succès"),
         QStringLiteral("x\\n0101 10:00:00 Mise à jour terminée avec succès")},
        {"carriage return and tab", QStringLiteral("a\r\tb"), QStringLiteral("a\\r\\tb")},
        {"escape sequence and NUL", QString::fromUtf8("\x1B[2J\0z", 6), QStringLiteral("\\x1B[2J\\x00z")},
        {"DEL and a C1 control", QStringLiteral("a\u007F\u0085b"), QStringLiteral("a\\x7F\\x85b")},
        {"line and paragraph separators", QStringLiteral("a\u2028b\u2029"),
         QStringLiteral("a\\u2028b\\u2029")},
        {"letters beyond the basic plane", QStringLiteral("h\U0001F600tel"),
         QStringLiteral("h\U0001F600tel")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peerText(c.text), c.shown);
    }
    EXPECT_EQ(peerText(QByteArray("M\xC3\xBCller\n")), QStringLiteral("Müller\\n"));
}

// Counts made by hand: 1,000 characters shown at most, then the mark of the cut.
TEST(PeerTextTest, LongTextsAreCutAtAThousandCharacters) {
    const struct {
        const char *name;
        QString text;
        QString shown;
    } cases[] = {
        {"exactly the limit", QString(1000, QLatin1Char('a')), QString(1000, QLatin1Char('a'))},
        {"one past the limit", QString(1001, QLatin1Char('a')), QString(1000, QLatin1Char('a')) + " [...]"},
        {"28 million characters", QString(28'000'000, QLatin1Char('m')),
         QString(1000, QLatin1Char('m')) + " [...]"},
        {"an escape is never cut", QString(999, QLatin1Char('a')) + "\nb",
         QString(999, QLatin1Char('a')) + " [...]"},
        {"escapes count as they are shown", QString(500, QLatin1Char('\n')),
         QString(500, QLatin1Char('\\')).replace(QStringLiteral("\\"), QStringLiteral("\\n"))},
        {"a surrogate pair is never cut", QString(999, QLatin1Char('a')) + QStringLiteral("\U0001F600"),
         QString(999, QLatin1Char('a')) + " [...]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peerText(c.text), c.shown);
    }
}

} // namespace
