#include "common/Error.h"
#include "support/TestApplication.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTextStream>

using namespace velmora;
using namespace velmora::test;

namespace {

class IdentifierTest : public EngineTest {
protected:
    void fillCalendar(int days) {
        for (int i = 0; i < days; ++i)
            db->exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('%1 00:00:00')")
                         .arg(QDate(2030, 1, 1).addDays(i).toString(Qt::ISODate)));
    }
    int sequenceRows() { return db->scalar(QStringLiteral("select count(*) from t_Sequence")).toInt(); }
};

TEST_P(IdentifierTest, PacketIsServedFromMemoryAndLeavesNoRows) {
    fillCalendar(20);
    db->exec(QStringLiteral("insert into t_Sequence (txtSequence) values ('X')"));
    const int rowsBefore = sequenceRows();
    TdtmDatabase &m = module();
    m.setIdGenPacketSize(10);

    const qint64 first = m.NewId();
    EXPECT_EQ(m.idGenerator().IdCache().size(), 9);
    EXPECT_EQ(sequenceRows(), rowsBefore);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(m.NewId(), first + i);
    EXPECT_TRUE(m.idGenerator().IdCache().isEmpty());
    EXPECT_GT(m.NewId(), first + 9); // a new packet
    EXPECT_EQ(sequenceRows(), rowsBefore);
}

TEST_P(IdentifierTest, PacketSizeIsBoundedByTheCalendarAndFallsBackToOneRow) {
    struct Case {
        int calendarRows;
        int packetSize;
        int expectedCache; // left in memory after the first call
    };
    for (const Case c : {Case{3, 10, 2}, Case{0, 10, 0}, Case{20, 1, 0}, Case{20, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "calendar " << c.calendarRows << " packet " << c.packetSize);
        db = std::make_unique<TestDatabase>(GetParam());
        destroyDtmDatabase();
        fillCalendar(c.calendarRows);
        TdtmDatabase &m = module();
        m.setIdGenPacketSize(c.packetSize);
        // The schema file leaves t_Sequence its row on SQLite: a reservation adds none of its own.
        const int rowsBefore = sequenceRows();
        const qint64 first = m.NewId();
        EXPECT_EQ(m.idGenerator().IdCache().size(), c.expectedCache);
        const qint64 second = m.NewId();
        EXPECT_GT(second, first);
        EXPECT_EQ(sequenceRows(), rowsBefore);
    }
}

TEST_P(IdentifierTest, NoIdentifierIsHandedOutTwiceAcrossProgramStarts) {
    fillCalendar(20);
    QSet<qint64> seen;
    for (int start = 0; start < 3; ++start) {
        auto m = db->openModule();
        m->setIdGenPacketSize(10);
        for (int i = 0; i < 3; ++i) {
            const qint64 id = m->NewId();
            EXPECT_FALSE(seen.contains(id)) << "identifier " << id << " handed out twice";
            seen.insert(id);
        }
    }
}

// Draws identifiers in a child process (this same test binary), for the concurrency test.
TEST(IdentifierDrawHelper, Draw) {
    const QString request = qEnvironmentVariable("VELMORA_DRAW_IDS");
    if (request.isEmpty())
        GTEST_SKIP() << "only run as a child process";
    const QStringList parts = request.split(QLatin1Char('|'));
    ensureApplication();
    TdtmDatabase m(parts[0]);
    m.ApplySettings();
    m.Connect(false);
    m.setIdGenPacketSize(parts[3].toInt());
    QFile out(parts[2]);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    QTextStream stream(&out);
    for (int i = 0; i < parts[1].toInt(); ++i)
        stream << m.NewId() << '\n';
}

TEST_P(IdentifierTest, TwoProcessesDrawingAtOnceGetDistinctValues) {
    if (GetParam() == Engine::PostgreSQLOdbc)
        GTEST_SKIP() << "covered by the native engines";
    fillCalendar(20);
    QList<QProcess *> children;
    QStringList outputs;
    for (int i = 0; i < 2; ++i) {
        const QString out = db->folder() + QStringLiteral("/ids%1.txt").arg(i);
        outputs << out;
        auto *child = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(
            QStringLiteral("VELMORA_DRAW_IDS"),
            QStringList{db->configFile(), QStringLiteral("1000"), out, QString::number(i == 0 ? 1 : 10)}.join(
                QLatin1Char('|')));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedChannels);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=IdentifierDrawHelper.Draw")});
        children << child;
    }
    for (QProcess *child : children) {
        ASSERT_TRUE(child->waitForFinished(240000));
        EXPECT_EQ(child->exitCode(), 0);
        delete child;
    }
    QSet<int> all;
    int total = 0;
    for (const QString &path : outputs) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            all.insert(line.toInt());
            ++total;
        }
    }
    EXPECT_EQ(total, 2000);
    EXPECT_EQ(all.size(), 2000);
}

INSTANTIATE_TEST_SUITE_P(Engines, IdentifierTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace
