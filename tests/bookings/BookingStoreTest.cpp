#include "bookings/BookingStore.h"
#include "RefusedInsert.h"
#include "common/Clock.h"
#include "common/Error.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlQuery>

using namespace velmora;
using namespace velmora::test;

namespace {

class BookingStoreTest : public EngineTest {
protected:
    void TearDown() override {
        setClockForTesting({});
        EngineTest::TearDown();
    }

    void insertRow(int id, const QString &reference, const QString &action, bool active,
                   const QString &modified = QStringLiteral("2024-04-01 08:00:00"),
                   const QString &distributor = QStringLiteral("AvailPro")) {
        db->exec(
            QStringLiteral("insert into t_SejourInternet (IdSejourInternet, dtSejourInternet, "
                           "bolActifSejourInternet, txtActionSejourInternet, txtReferenceSejourInternet, "
                           "txtDistributeurSejourInternet) values (%1, '%2', %3, '%4', '%5', '%6')")
                .arg(id)
                .arg(modified)
                .arg(active ? 1 : 0)
                .arg(action, reference, distributor));
    }

    // "id:action:active" of every row, in identifier order.
    QStringList rows() {
        QSqlQuery query = module().OpenQuery(
            QStringLiteral("select IdSejourInternet, txtActionSejourInternet, bolActifSejourInternet "
                           "from t_SejourInternet order by IdSejourInternet"));
        QStringList result;
        while (query.next())
            result << QStringLiteral("%1:%2:%3")
                          .arg(query.value(0).toInt())
                          .arg(query.value(1).toString())
                          .arg(query.value(2).toInt() != 0 ? 1 : 0);
        return result;
    }

    static BookingValues values(const QString &reference, const QString &action) {
        BookingValues v;
        v.reference = reference;
        v.action = action;
        v.distributor = QStringLiteral("AvailPro");
        v.lastModification = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
        v.stayStart = QDateTime(QDate(2024, 5, 10), QTime(0, 0));
        v.stayEnd = QDateTime(QDate(2024, 5, 12), QTime(0, 0));
        return v;
    }

    BookingStore store() { return BookingStore(module()); }
};

TEST_P(BookingStoreTest, DeactivationTouchesOnlyTheActiveCreatesOfTheReferenceAndChannel) {
    insertRow(1, "R1", "Create", true);
    insertRow(2, "R1", "Create", true);
    insertRow(3, "R1", "Modify", true);
    insertRow(4, "R1", "Cancel", true);
    insertRow(5, "R1", "Create", false);
    insertRow(6, "R2", "Create", true);
    insertRow(7, "r1", "Create", true);
    // The other channel's booking of the same reference is its own.
    insertRow(8, "R1", "Create", true, QStringLiteral("2024-04-01 08:00:00"),
              QStringLiteral("Chamonix-Resa"));
    module();

    EXPECT_TRUE(store().DeactivateSejourInternet("R1", "AvailPro"));
    EXPECT_EQ(rows(), QStringList({"1:Create:0", "2:Create:0", "3:Modify:1", "4:Cancel:1", "5:Create:0",
                                   "6:Create:1", "7:Create:1", "8:Create:1"}));
    EXPECT_FALSE(store().DeactivateSejourInternet("R1", "AvailPro"));
    EXPECT_FALSE(store().DeactivateSejourInternet("R9", "AvailPro"));
}

TEST_P(BookingStoreTest, AnotherChannelsCancelOfTheSameReferenceLeavesTheBookingActive) {
    insertRow(-1, "A-1003", "Create", true);
    module().setIdGenPacketSize(1);
    BookingValues cancel = values("A-1003", "Cancel");
    cancel.distributor = QStringLiteral("Chamonix-Resa");
    const StoredBooking stored = store().storeBooking(cancel);
    EXPECT_FALSE(stored.superseded);
    EXPECT_EQ(rows(), QStringList({"-1:Create:1", QStringLiteral("%1:Cancel:1").arg(stored.id)}));
}

TEST_P(BookingStoreTest, PurgeDeletesOnlyInactiveRowsAtOrBeforeTheLimit) {
    // Now is 30 June 2024 12:00:00; 90 days before is 1 April 2024 12:00:00, to the second.
    setClockForTesting([] { return QDateTime(QDate(2024, 6, 30), QTime(12, 0)); });
    insertRow(1, "A", "Create", false, "2024-04-01 12:00:00"); // at the limit
    insertRow(2, "B", "Create", false, "2024-04-01 11:59:59");
    insertRow(3, "C", "Cancel", false, "2020-01-01 00:00:00");
    insertRow(4, "D", "Create", false, "2024-04-01 12:00:01"); // younger
    insertRow(5, "E", "Create", true, "2020-01-01 00:00:00");  // still waiting
    insertRow(6, "F", "Modify", true, "2024-04-01 11:00:00");
    module();

    EXPECT_EQ(store().PurgeSejourInternet(90), 3);
    EXPECT_EQ(rows(), QStringList({"4:Create:0", "5:Create:1", "6:Modify:1"}));
    EXPECT_EQ(store().PurgeSejourInternet(90), 0);
}

TEST_P(BookingStoreTest, BookingIsStoredWholeOrNotAtAll) {
    refuseInternetStaysFromPartnerRefused(*db);
    insertRow(-1, "R1", "Create", true);
    module().setIdGenPacketSize(1);

    BookingValues refused = values("R1", "Modify");
    refused.origin = "REFUSED";
    EXPECT_THROW(store().storeBooking(refused), Error);
    EXPECT_EQ(rows(), QStringList({"-1:Create:1"}));
    EXPECT_EQ(dtmDatabase().TransactionLevel(), 1);

    const StoredBooking stored = store().storeBooking(values("R1", "Modify"));
    EXPECT_TRUE(stored.superseded);
    EXPECT_EQ(stored.action, "Create");
    EXPECT_TRUE(stored.active);
    EXPECT_EQ(rows(), QStringList({"-1:Create:0", QStringLiteral("%1:Create:1").arg(stored.id)}));
}

TEST_P(BookingStoreTest, EveryBookingGetsItsOwnIdentifier) {
    // A packet of one makes every booking reserve an identifier; a reservation made inside the
    // booking's transaction would wait for it on SQLite until the busy timeout.
    module().setIdGenPacketSize(1);
    QSet<qint64> ids;
    for (int i = 0; i < 12; ++i)
        ids.insert(store().storeBooking(values(QStringLiteral("R%1").arg(i % 3), "Create")).id);
    EXPECT_EQ(ids.size(), 12);
    EXPECT_EQ(db->scalar("select count(*) from t_SejourInternet").toInt(), 12);
    EXPECT_EQ(db->scalar("select count(*) from t_SejourInternet where bolActifSejourInternet <> 0").toInt(),
              3);
}

INSTANTIATE_TEST_SUITE_P(Engines, BookingStoreTest, ::testing::ValuesIn(allEngines()), engineTestName);

TEST(BookingValuesTest, AmountsAreReadWithAFullStopWhateverTheLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale::French);
    struct Case {
        const char *text;
        double value;
    };
    for (const Case c : {Case{"123.45", 123.45}, Case{"0", 0}, Case{"-12.5", -12.5}, Case{" 7.25 ", 7.25},
                         Case{"1e3", 1000}}) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(readAmount(c.text), c.value);
    }
    for (const char *text : {"123,45", "1,234.50", "1 234.50", "", "abc", "12.3.4", "nan", "inf", "0x10"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(readAmount(text), ConversionError);
    }
    QLocale::setDefault(previous);
}

TEST(BookingValuesTest, NamesLoseOnlyControlCharactersAndSpacesAtTheEnds) {
    EXPECT_EQ(trimControlCharacters(QStringLiteral(" \t\r\nAnne Martin\x01 ")), "Anne Martin");
    EXPECT_EQ(trimControlCharacters(QStringLiteral(" Martin")), "Martin");
    EXPECT_EQ(trimControlCharacters(QString::fromUtf8("\u00A0Martin\u00A0")),
              QString::fromUtf8("\u00A0Martin\u00A0"));
    EXPECT_EQ(trimControlCharacters(QStringLiteral("  ")), "");
}

// The rules of a booking's versions, on what the rows and the ledger hold. Versions of R1 by
// AvailPro; "now" is 2024-06-01 00:00.
TEST(BookingVersionsTest, AVersionIsKnownNewestOrOlderByItsOwnDate) {
    const QDateTime now(QDate(2024, 6, 1), QTime(0, 0));
    const auto at = [](int hour) { return QDateTime(QDate(2024, 5, 1), QTime(hour, 0)); };
    const auto version = [](const char *action, const char *xml, const QDateTime &modified) {
        BookingValues v;
        v.reference = QStringLiteral("R1");
        v.distributor = QStringLiteral("AvailPro");
        v.action = QString::fromLatin1(action);
        v.xml = QString::fromLatin1(xml);
        v.lastModification = modified;
        return v;
    };
    const auto entry = [](const char *action, const char *xml, const QDateTime &modified) {
        return BookingLedger::Entry{
            BookingLedger::digestOf(QString::fromLatin1(action), QString::fromLatin1(xml)),
            modified,
            QString::fromLatin1(action),
            {}};
    };
    struct Case {
        const char *name;
        QList<StoredVersion> rows;
        QList<BookingLedger::Entry> ledger;
        BookingValues incoming;
        VersionCheck::Verdict verdict;
        QDateTime newest; // checked for Older and AfterCancel
    };
    const Case cases[] = {
        {"nothing on record", {}, {}, version("Create", "<a/>", at(10)), VersionCheck::New, {}},
        {"a copy of an older row, not the latest",
         {{"Create", "<a/>", at(10)}, {"Create", "<b/>", at(12)}},
         {},
         version("Create", "<a/>", at(10)),
         VersionCheck::Known,
         {}},
        {"a Modify that was stored as Create",
         {{"Create", "<m/>", at(11)}},
         {},
         version("Modify", "<m/>", at(11)),
         VersionCheck::Known,
         {}},
        {"the same text under another action",
         {{"Create", "<a/>", at(10)}},
         {},
         version("Cancel", "<a/>", at(10)),
         VersionCheck::New,
         {}},
        {"a purged version the ledger holds",
         {},
         {entry("Modify", "<m/>", at(11))},
         version("Modify", "<m/>", at(11)),
         VersionCheck::Known,
         {}},
        {"older than the newest row",
         {{"Create", "<b/>", at(12)}},
         {},
         version("Modify", "<a/>", at(11)),
         VersionCheck::Older,
         at(12)},
        {"older than a purged version",
         {},
         {entry("Modify", "<b/>", at(12))},
         version("Create", "<a/>", at(10)),
         VersionCheck::Older,
         at(12)},
        {"equal dates: the one received last wins",
         {{"Create", "<a/>", at(10)}},
         {},
         version("Modify", "<b/>", at(10)),
         VersionCheck::New,
         {}},
        {"a row whose date does not read counts as received now",
         {{"Create", "<a/>", QDateTime()}},
         {},
         version("Modify", "<b/>", QDateTime(QDate(2024, 5, 31), QTime(23, 0))),
         VersionCheck::Older,
         now},
        {"a Create dated as the cancellation",
         {{"Create", "<a/>", at(9)}, {"Cancel", "<x/>", at(10)}},
         {},
         version("Create", "<b/>", at(10)),
         VersionCheck::AfterCancel,
         at(10)},
        {"a Create after a purged cancellation",
         {},
         {entry("Cancel", "<x/>", at(10))},
         version("Create", "<b/>", at(9)),
         VersionCheck::Older,
         at(10)},
        {"a Create dated after the cancellation",
         {{"Cancel", "<x/>", at(10)}},
         {},
         version("Create", "<b/>", at(11)),
         VersionCheck::New,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VersionCheck check = checkVersion(c.incoming, c.rows, c.ledger, now);
        EXPECT_EQ(check.verdict, c.verdict);
        if (c.verdict == VersionCheck::Older || c.verdict == VersionCheck::AfterCancel) {
            EXPECT_EQ(check.newest, c.newest);
        }
    }
}

// The one table of text sizes is the hotel schema's, on the server engines that enforce it.
TEST(BookingValuesTest, TextSizesAreThoseOfTheSchemaFiles) {
    for (const char *file : {"postgresql.sql", "sqlserver.sql"}) {
        SCOPED_TRACE(file);
        QFile schema(QStringLiteral(VELMORA_SOURCE_DIR "/database/schema/") + QLatin1String(file));
        ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(schema.readAll());
        for (const TextColumnSize &size : SejourInternetTextSizes) {
            SCOPED_TRACE(size.column);
            const QRegularExpression column(
                QStringLiteral("\\b%1 n?varchar\\((\\d+)\\)").arg(QLatin1String(size.column)));
            const QRegularExpressionMatch match = column.match(text);
            ASSERT_TRUE(match.hasMatch());
            EXPECT_EQ(match.captured(1).toLongLong(), size.characters);
        }
    }
    EXPECT_EQ(std::size(SejourInternetTextSizes), 5u);
}

} // namespace
