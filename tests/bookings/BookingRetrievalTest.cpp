/*
 * Tests the retrieval of GetBooking answers from a simulated channel into the t_SejourInternet
 * table, once for each database engine. The fixture builds complete channel settings and points
 * them at the simulator. Its helper `get` serves one answer and runs a BookingRetrieval into the
 * shared log and counters. Other tests build the retrieval by hand to attach an inbox, a stop
 * flag, a ledger or observers. The remaining helpers read the table back: rows per reference in
 * identifier order, single columns, and the total count. The cases cover superseding active
 * versions, refusals, encoding checks, inbox replay with its progress file, and the ledger of
 * known versions.
 */
#include "bookings/BookingRetrieval.h"
#include "RefusedInsert.h"
#include "bookings/PendingBookings.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "common/PasswordCipher.h"
#include "support/TestDatabase.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlQuery>
#include <cerrno>
#include <clocale>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
using velmora::sim::ChannelSimulator;

namespace {

// A card number used only to check that it reaches the stored booking text and never the trace
// file or the log.
const QString CardNumber = QStringLiteral("4970101122334455");

// One booking of a GetBooking answer; every attribute is valid unless a test changes it.
struct B {
    QString id = {};
    QString action = QStringLiteral("Create");
    QString total = QStringLiteral("100.00");
    QString paid = QStringLiteral("0");
    QString modified = QStringLiteral("2024-05-01T10:00:00");
    QString origin = QStringLiteral("Partner");
    QString inner = {}; // child elements

    // The arguments fill the placeholders in order, so `origin` lands in %5 and `modified` in %6,
    // matching where the template puts them. Values are inserted without escaping, so a test can
    // place entity references or raw bytes in an attribute.
    QByteArray xml() const {
        return QStringLiteral(R"(<booking id="%1" action="%2" totalAmount="%3" paidAmount="%4" origin="%5" )"
                              R"(lastModificationDate="%6">%7</booking>)")
            .arg(id, action, total, paid, origin, modified, inner)
            .toUtf8();
    }
};

// Wraps bookings in the message envelope the retrieval expects. `status` (success, warning or
// failure elements) goes before the bookings element, which always carries hotelId H1. For
// example, answer({}) gives `<message><bookings hotelId="H1"></bookings></message>`.
QByteArray answer(const QList<B> &bookings, const QByteArray &status = {}) {
    QByteArray body = "<message>" + status + "<bookings hotelId=\"H1\">";
    for (const B &b : bookings)
        body += b.xml();
    return body + "</bookings></message>";
}

// Numbers written with a comma, in Qt and in the C library when the system has the locale.
class CommaLocale {
public:
    // `m_previous` is built from the current default locale before this body runs, so the
    // destructor can restore it. If the system lacks fr_FR.UTF-8, `setlocale` leaves LC_NUMERIC
    // unchanged, and only Qt formats numbers with a comma.
    CommaLocale() {
        QLocale::setDefault(QLocale::French);
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    }
    // Restores LC_NUMERIC to "C" rather than to its earlier value, so any test using this class
    // ends with the C library in the C locale.
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        QLocale::setDefault(m_previous);
    }

private:
    QLocale m_previous;
};

// Builds a simulated HTTP reply from a status and a body. The tests use 200 for answers that are
// read and 503 for a failed exchange.
sim::SimulatedResponse reply(int status, const QByteArray &body) {
    sim::SimulatedResponse response;
    response.status = status;
    response.body = body;
    return response;
}

// One row of t_SejourInternet as the tests compare it: the stored action and whether the row is
// still active.
struct Row {
    QString action;
    bool active = false;
    // The defaulted equality lets EXPECT_EQ compare QList<Row> directly, element by element in
    // order.
    bool operator==(const Row &) const = default;
};

// googletest calls this to print a Row in failure messages, for example "Create/active".
void PrintTo(const Row &row, std::ostream *os) {
    *os << row.action.toStdString() << (row.active ? "/active" : "/inactive");
}

using Counters = BookingCounts;

} // namespace
namespace velmora {
// Declared in namespace velmora, beside BookingCounts, so that googletest's argument-dependent
// lookup finds it when printing counters.
void PrintTo(const BookingCounts &c, std::ostream *os) {
    *os << "created " << c.created << ", modified " << c.modified << ", cancelled " << c.cancelled;
}
} // namespace velmora
namespace {

// Fixture parameterised by database engine through EngineTest. Each test gets its own database, a
// fresh simulator, and complete channel settings that individual tests alter.
class BookingRetrievalTest : public EngineTest {
protected:
    // Returns early when the engine is skipped, so no settings are built for a database that is
    // not there.
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        settings.activated = true;
        settings.userName = QStringLiteral("hotel-user");
        // The password is stored enciphered as the settings keep it.
        // SendsTheCredentialsWithThePasswordInClear shows the retrieval deciphers it and escapes
        // the `&` and `<` in the request.
        settings.password = encipherPassword(QStringLiteral("s3cret&<"), ChannelPasswordKey);
        settings.hotelId = QStringLiteral("H1");
        // The GetBooking URL points at the simulator's path for this channel, so every request
        // lands where `setResponse(path, ...)` placed the answer.
        settings.getBookingUrl = simulator.url(path);
    }

    // Every booking reserves its own identifier: a reservation made inside the booking's
    // transaction would wait for that transaction on SQLite.
    TdtmDatabase &store() {
        // The packet size is set each time a store is handed out, because a few tests later raise
        // it on the same module.
        TdtmDatabase &m = module();
        m.setIdGenPacketSize(1);
        return m;
    }

    // Serves `body` with status 200, then runs one retrieval. `simulation` and `roomType` are
    // passed straight to GetBookings. `counters` is passed by reference and accumulates across
    // calls until a test resets it. The ledger is attached only when `useLedger` is set, and known
    // versions are skipped according to `skipKnownVersions`.
    void get(const QByteArray &body, bool simulation = false, int roomType = 2) {
        simulator.setResponse(path, reply(200, body));
        BookingRetrieval retrieval(store(), http, [this](const QString &line, LogKind) { log << line; });
        if (useLedger)
            retrieval.setLedger(BookingLedger(ledgerFile()));
        retrieval.setSkipKnownVersions(skipKnownVersions);
        retrieval.GetBookings(AvailProId, settings, simulation, roomType, counters);
    }

    // The ledger file lives in the test database's folder, so
    // UnusableLedgerIsSaidOnceAndTheBookingsAreStored can put a folder at that path.
    QString ledgerFile() const { return db->folder() + QStringLiteral("/KnownVersions.db"); }

    // The message of the error raised by the retrieval, or "no error".
    QString failureOf(const QByteArray &body) {
        // Only velmora Error is caught; any other exception propagates and fails the test. The
        // literal "no error" lets callers compare the result with EXPECT_EQ in both cases.
        try {
            get(body);
        } catch (const Error &e) {
            return e.message();
        }
        return QStringLiteral("no error");
    }

    // Orders by IdSejourInternet, so rows come back in insertion order. Rows from insertRow
    // (negative identifiers) come first, before those from NewId.
    QList<Row> rows(const QString &reference) {
        QSqlQuery query = module().OpenQuery(
            QStringLiteral("select txtActionSejourInternet, bolActifSejourInternet from t_SejourInternet "
                           "where txtReferenceSejourInternet = :ref order by IdSejourInternet"),
            {{QStringLiteral("ref"), reference}});
        QList<Row> result;
        while (query.next())
            result.append({query.value(0).toString(), query.value(1).toInt() != 0});
        return result;
    }

    int rowCount() { return db->scalar(QStringLiteral("select count(*) from t_SejourInternet")).toInt(); }

    // A row stored earlier by AvailPro. Its identifier sorts before those that NewId hands out.
    void insertRow(const QString &reference, const QString &action, bool active) {
        // Pre-increment from -100000 gives -99999, -99998 and so on. Identifiers stay unique and
        // increasing within a test and stay below every generated one.
        const int id = ++earlierId;
        db->exec(
            QStringLiteral("insert into t_SejourInternet (IdSejourInternet, dtSejourInternet, "
                           "bolActifSejourInternet, txtActionSejourInternet, txtReferenceSejourInternet, "
                           "txtDistributeurSejourInternet) "
                           "values (%1, '2024-04-01 08:00:00', %2, '%3', '%4', 'AvailPro')")
                .arg(id)
                .arg(active ? 1 : 0)
                .arg(action, reference));
    }

    // `name` is pasted into the SQL text and only `reference` is bound, so callers pass literal
    // column names. An absent reference yields a null QVariant.
    QVariant column(const QString &name, const QString &reference) {
        QSqlQuery query = module().OpenQuery(
            QStringLiteral("select %1 from t_SejourInternet where txtReferenceSejourInternet = :ref")
                .arg(name),
            {{QStringLiteral("ref"), reference}});
        const QVariant value = query.next() ? query.value(0) : QVariant();
        // Releases the select's result set before returning, so later statements of the test run
        // with no query left open on the connection.
        query.finish();
        return value;
    }

    // Prefixes each expected text with the channel identifier, matching how the retrieval writes
    // its log lines, for example AvailProId + " : fin de récupération des réservations.".
    QStringList lines(std::initializer_list<const char *> texts) {
        QStringList result;
        for (const char *text : texts)
            result << AvailProId + QString::fromUtf8(text);
        return result;
    }

    // The simulator path is derived from the channel identifier, the same one every test passes to
    // GetBookings.
    const QString path = ChannelSimulator::getBookingPath(AvailProId);
    ChannelSimulator simulator;
    HttpClient http;
    ChannelSettings settings;
    // A negative start keeps rows inserted by hand below every identifier that NewId hands out.
    int earlierId = -100000;
    bool useLedger = false;
    // True by default. LateVersionIsStoredInactiveWithItsLine turns it off for its last case to
    // store every copy.
    bool skipKnownVersions = true;
    QStringList log;
    // Carries the created, modified and cancelled counts across calls to `get`. Tests that check
    // counts reset it first.
    Counters counters;
};

// For each action, with or without an active Create waiting, the test inserts the rows no version
// may touch, serves one version, and checks every row of the reference plus the counters.
TEST_P(BookingRetrievalTest, EachIncomingVersionSupersedesTheActiveCreateOfItsReference) {
    struct Case {
        const char *action;
        bool activeCreate; // an active "Create" of the reference is waiting
        Row newRow;
        Counters counted;
    };
    // Worked cases: a Modify meeting an active Create deactivates it and is stored as an active
    // "Create" while counting as a modification. A Cancel meeting one deactivates it and is itself
    // stored inactive. The lowercase "modify" is stored as written, active, and counted in no
    // counter.
    const Case cases[] = {
        {"Create", false, {"Create", true}, {1, 0, 0}}, {"Create", true, {"Create", true}, {1, 0, 0}},
        {"Modify", false, {"Modify", true}, {0, 1, 0}}, {"Modify", true, {"Create", true}, {0, 1, 0}},
        {"Cancel", false, {"Cancel", true}, {0, 0, 1}}, {"Cancel", true, {"Cancel", false}, {0, 0, 1}},
        {"modify", false, {"modify", true}, {0, 0, 0}}, {"modify", true, {"modify", true}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The reference names the case, for example "Modify-1" for a Modify with an active Create
        // waiting, so each case has its own rows.
        const QString reference =
            QStringLiteral("%1-%2").arg(QString::fromUtf8(c.action)).arg(c.activeCreate);
        SCOPED_TRACE(reference.toStdString());
        // Rows that no version may touch: an inactive Create, an active Modify and Cancel.
        insertRow(reference, QStringLiteral("Create"), false);
        insertRow(reference, QStringLiteral("Modify"), true);
        insertRow(reference, QStringLiteral("Cancel"), true);
        // The active Create is inserted last, so it has the largest earlier identifier and is the
        // only row the new version may deactivate.
        if (c.activeCreate)
            insertRow(reference, QStringLiteral("Create"), true);
        counters = {};

        get(answer({{.id = reference, .action = QString::fromUtf8(c.action)}}));

        // Expected rows follow identifier order: the three untouchable rows, then the waiting
        // Create (now inactive), then the row the version added.
        QList<Row> expected{{"Create", false}, {"Modify", true}, {"Cancel", true}};
        if (c.activeCreate)
            expected << Row{"Create", false};
        expected << c.newRow;
        EXPECT_EQ(rows(reference), expected);
        EXPECT_EQ(counters, c.counted);
    }
}

// Four versions in one answer are applied one after another in document order, each seeing the
// rows the previous one left.
TEST_P(BookingRetrievalTest, VersionsInOneAnswerCombineInDocumentOrder) {
    counters = {5, 6, 7}; // counters grow, they are never reset
    // R1's second version is a new one (a copy of the first would be ignored).
    get(answer({{.id = "R1"},
                {.id = "R1", .modified = "2024-05-01T11:00:00"},
                {.id = "R2"},
                {.id = "R2", .action = "Cancel"}}));

    // R1's second Create deactivates the first. R2's Cancel deactivates its Create and is stored
    // inactive itself.
    EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", false}, {"Create", true}}));
    EXPECT_EQ(rows("R2"), (QList<Row>{{"Create", false}, {"Cancel", false}}));
    // Starting from {5, 6, 7}, three Creates add 3 to created (8) and the one Cancel adds 1 to
    // cancelled (8). Modified stays 6.
    EXPECT_EQ(counters, (Counters{8, 6, 8}));
    EXPECT_EQ(log, lines({" : début de récupération des réservations.",
                          " : récupération des réservations en cours...", " : 4 réservation(s) récupérée(s).",
                          " : fin de récupération des réservations."}));
}

TEST_P(BookingRetrievalTest, SendsTheCredentialsWithThePasswordInClear) {
    get(answer({}));
    // Exactly one POST is expected. Its body carries the login and the deciphered password,
    // XML-escaped, plus the hotel identifier.
    const auto requests = simulator.requests(path);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(
        requests[0].body.toStdString(),
        R"(<message><authentication login="hotel-user" password="s3cret&amp;&lt;"/><bookings hotelId="H1"/>)"
        R"(</message>)");
}

// In simulation mode no request reaches the simulator, the active row stays as it was, the
// counters are unchanged, and the log has only the simulation start and end lines.
TEST_P(BookingRetrievalTest, SimulationSendsAndStoresNothing) {
    insertRow("R1", "Create", true);
    counters = {1, 2, 3};
    get(answer({{.id = "R1"}}), true);
    EXPECT_TRUE(simulator.requests().isEmpty());
    EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}}));
    EXPECT_EQ(counters, (Counters{1, 2, 3}));
    EXPECT_EQ(log, lines({" : début de récupération des réservations (simulation).",
                          " : fin de récupération des réservations (simulation)."}));
}

// Each case clears one or two settings. When both the user name (or password) and another setting
// are missing, the test expects the credentials message. When the hotel identifier and the URL are
// both missing, it expects the hotel identifier message. This fixes the order of the checks:
// credentials, then hotel, then URL.
TEST_P(BookingRetrievalTest, MissingSettingStopsBeforeAnythingIsSent) {
    struct Case {
        void (*change)(ChannelSettings &);
        const char *message;
    };
    const Case cases[] = {
        {[](ChannelSettings &s) { s.userName.clear(); }, "utilisateur et/ou mot de passe non défini(s)."},
        {[](ChannelSettings &s) { s.password.clear(); }, "utilisateur et/ou mot de passe non défini(s)."},
        {[](ChannelSettings &s) {
             s.password.clear();
             s.hotelId.clear();
         },
         "utilisateur et/ou mot de passe non défini(s)."},
        {[](ChannelSettings &s) { s.hotelId.clear(); }, "identifiant Hotel non défini."},
        {[](ChannelSettings &s) {
             s.hotelId.clear();
             s.getBookingUrl.clear();
         },
         "identifiant Hotel non défini."},
        {[](ChannelSettings &s) { s.getBookingUrl.clear(); }, "URL GetBooking non définie."},
    };
    // Each case starts again from the complete settings, so only that case's changes are missing.
    const ChannelSettings complete = settings;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        settings = complete;
        c.change(settings);
        log.clear();
        EXPECT_EQ(failureOf(answer({{.id = "R1"}})), QString::fromUtf8(c.message));
        // Only the start line is expected in the log, so the check happens before the in-progress
        // line is written.
        EXPECT_EQ(log, lines({" : début de récupération des réservations."}));
    }
    // Checked once after all cases: none of them sent a request or stored a row.
    EXPECT_TRUE(simulator.requests().isEmpty());
    EXPECT_EQ(rowCount(), 0);
}

// Written as a reference, a control character would make the request not well formed for the
// channel: it is refused with the value it sits in, and nothing is sent.
TEST_P(BookingRetrievalTest, ControlCharactersInTheCredentialsAreRefusedBeforeSending) {
    const struct {
        const char *name;
        QString userName;
        QString password;
        QString message;
    } cases[] = {
        {"password", QStringLiteral("hotel-user"), QStringLiteral("s3c\u0008ret"),
         QStringLiteral(
             "Le mot de passe contient un caractère interdit en XML (U+0008) : rien n'est envoyé.")},
        {"user name", QStringLiteral("hotel\u001Fuser"), QStringLiteral("s3cret"),
         QStringLiteral(
             "Le nom d'utilisateur contient un caractère interdit en XML (U+001F) : rien n'est envoyé.")},
    };
    // The control character is placed in clear text, then enciphered like any password, so the
    // refusal applies to the deciphered value.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings.userName = c.userName;
        settings.password = encipherPassword(c.password, ChannelPasswordKey);
        EXPECT_EQ(failureOf(answer({{.id = "R1"}})), c.message);
    }
    EXPECT_TRUE(simulator.requests().isEmpty());
    EXPECT_EQ(rowCount(), 0);
}

// The answer carries a warning, two failures, and bookings that would otherwise change R1. The
// retrieval must log everything and store nothing.
TEST_P(BookingRetrievalTest, FailuresAreLoggedThenRaisedAndNothingIsStored) {
    insertRow("R1", "Create", true);
    const QByteArray status =
        R"(<warning type="W" message="slow"><comment>later</comment></warning>)"
        R"(<failure type="Auth" message="Login refusé"><comment>bad password</comment></failure>)"
        R"(<failure type="Other" message="second"/>)";
    // The raised message is the first failure's `message` attribute. In the expected log, failures
    // come before the warning even though the warning appears first in the document. Each failure
    // or warning line is type, message and comment joined by commas, with an empty comment when
    // there is none.
    EXPECT_EQ(failureOf(answer({{.id = "R1", .action = "Modify"}, {.id = "R2"}}, status)), "Login refusé");
    EXPECT_EQ(log, lines({" : début de récupération des réservations.",
                          " : récupération des réservations en cours...",
                          " : error : Auth,Login refusé,bad password", " : error : Other,second,",
                          " : warning : W,slow,later"}));
    // R1's active Create survives, and R2 is not inserted: rowCount stays at the single row
    // inserted by hand.
    EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}}));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(counters, Counters{});
}

// A warning beside a success element is only logged; the booking is stored and the count line is
// written.
TEST_P(BookingRetrievalTest, WarningAloneDoesNotStopTheBookings) {
    get(answer({{.id = "R1"}},
               R"(<success>ok</success><warning type="W" message="m"><comment>c</comment></warning>)"));
    EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}}));
    EXPECT_TRUE(log.contains(AvailProId + " : warning : W,m,c"));
    EXPECT_TRUE(log.contains(AvailProId + " : 1 réservation(s) récupérée(s)."));
}

// An answer's failures and warnings reach the log up to 100 lines, failures first, then one line.
TEST_P(BookingRetrievalTest, PeerMessagesAreCappedPerAnswer) {
    // Worked numbers: 0 failures and 100 warnings fit exactly. 101 warnings leave 1 message
    // unwritten. 60 failures and 90 warnings make 150, so 60 error lines and 40 warning lines are
    // written, and the remaining 50 are counted in one line.
    const struct {
        int failures;
        int warnings;
        int errorLines;
        int warningLines;
        QString lastLine;
    } cases[] = {
        {0, 100, 0, 100, "AVAILPRO : warning : W,m99,c"},
        {0, 101, 0, 100, "AVAILPRO : 1 autre(s) message(s) non écrit(s)"},
        {60, 90, 60, 40, "AVAILPRO : 50 autre(s) message(s) non écrit(s)"},
    };
    for (const auto &c : cases) {
        // The trace label packs both counts into one number, for example 60090 for 60 failures and
        // 90 warnings.
        SCOPED_TRACE(c.failures * 1000 + c.warnings);
        QByteArray status;
        for (int i = 0; i < c.failures; ++i)
            status += QStringLiteral(R"(<failure type="F" message="f%1"><comment>c</comment></failure>)")
                          .arg(i)
                          .toUtf8();
        for (int i = 0; i < c.warnings; ++i)
            status += QStringLiteral(R"(<warning type="W" message="m%1"><comment>c</comment></warning>)")
                          .arg(i)
                          .toUtf8();
        log.clear();
        const QString failure = failureOf(answer({{.id = "R1"}}, status));
        // With failures present, the raised message is the first failure's, "f0". Warnings alone
        // raise nothing.
        EXPECT_EQ(failure, c.failures > 0 ? QStringLiteral("f0") : QStringLiteral("no error"));
        EXPECT_EQ(log.filter(QStringLiteral(" : error : ")).size(), c.errorLines);
        EXPECT_EQ(log.filter(QStringLiteral(" : warning : ")).size(), c.warningLines);
        // Keeps only the peer lines and the "non écrit" summary, so the last one shows whether the
        // cap line closes the list.
        const QStringList peerLines =
            log.filter(QRegularExpression(QStringLiteral(" : (error|warning) : | non écrit")));
        ASSERT_FALSE(peerLines.isEmpty());
        EXPECT_EQ(peerLines.last(), c.lastLine);
    }
}

TEST_P(BookingRetrievalTest, CountLineFollowsTheFirstBookingsElement) {
    struct Case {
        QByteArray body;
        QStringList countLines;
        int rows;
    };
    // Cases: no bookings element writes no count line; an empty one writes "aucune nouvelle
    // réservation trouvée"; three bookings write a count of 3. When two bookings elements appear,
    // only the first, empty one is read, so D is never stored.
    const Case cases[] = {
        {"<message><success>ok</success></message>", {}, 0},
        {"<message><bookings hotelId=\"H1\"/></message>", lines({" : aucune nouvelle réservation trouvée"}),
         0},
        {answer({{.id = "A"}, {.id = "B"}, {.id = "C"}}), lines({" : 3 réservation(s) récupérée(s)."}), 3},
        {"<message><bookings/><bookings>" + B{.id = "D"}.xml() + "</bookings></message>",
         lines({" : aucune nouvelle réservation trouvée"}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // Rows from the previous case are removed so each case's row count starts at zero.
        db->exec(QStringLiteral("delete from t_SejourInternet"));
        log.clear();
        get(c.body);
        EXPECT_EQ(log, lines({" : début de récupération des réservations.",
                              " : récupération des réservations en cours..."}) +
                           c.countLines + lines({" : fin de récupération des réservations."}));
        EXPECT_EQ(rowCount(), c.rows);
    }
}

TEST_P(BookingRetrievalTest, FailedExchangeOrForeignAnswerStoresNothing) {
    // The body is a valid answer, but status 503 must make the retrieval fail with the HTTP status
    // line and store nothing.
    simulator.setResponse(path, reply(503, answer({{.id = "R1"}})));
    BookingRetrieval retrieval(store(), http, [this](const QString &line, LogKind) { log << line; });
    try {
        retrieval.GetBookings(AvailProId, settings, false, 1, counters);
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), "HTTP/1.1 503 Service Unavailable");
    }
    // A root element other than `message`, and text that is not XML, must both raise an error.
    EXPECT_NE(failureOf("<answer><bookings>" + B{.id = "R2"}.xml() + "</bookings></answer>"), "no error");
    EXPECT_NE(failureOf("not xml"), "no error");
    EXPECT_EQ(rowCount(), 0);
    // The end line is never written when the retrieval fails.
    EXPECT_FALSE(log.contains(AvailProId + " : fin de récupération des réservations."));
}

TEST_P(BookingRetrievalTest, AnswersDeclaringEntitiesAreRefused) {
    // The booking's origin references entity e9, which only the DOCTYPE declares.
    const QByteArray booking = B{.id = "R1", .origin = "&e9;"}.xml();
    // Ten levels of tenfold entity repetition, and below, an external entity pointing at a system
    // file. Both answers must be refused whole, with no row stored.
    const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE message [<!ENTITY e0 \"lol\">"
                              "<!ENTITY e1 \"&e0;&e0;&e0;&e0;&e0;&e0;&e0;&e0;&e0;&e0;\">"
                              "<!ENTITY e9 \"&e1;&e1;&e1;&e1;&e1;&e1;&e1;&e1;&e1;&e1;\">]>"
                              "<message><bookings>" +
                              booking + "</bookings></message>";
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE message [<!ENTITY e9 SYSTEM "
                                "\"file:///etc/passwd\">]><message><bookings>" +
                                booking + "</bookings></message>";
    for (const QByteArray &body : {laughs, external}) {
        EXPECT_NE(failureOf(body), "no error");
        EXPECT_EQ(rowCount(), 0);
    }
}

TEST_P(BookingRetrievalTest, AnswerDeclaredInWindows1252IsStoredInUnicode) {
    // The bytes \xF4 and \xFC are read through the declared windows-1252 encoding, so stored text
    // must come out as ô and ü in Unicode.
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
                            "<message><bookings><booking id=\"R1\" action=\"Create\" totalAmount=\"1\" "
                            "paidAmount=\"0\" origin=\"H\xF4tel\" lastModificationDate=\"2024-05-01\">"
                            "<customer firstName=\"J\xFCrgen\" lastName=\"M\xFCller\"/></booking>"
                            "</bookings></message>";
    get(body);
    EXPECT_EQ(column("txtNomPartenaireSejourInternet", "R1").toString(), QString::fromUtf8("Hôtel"));
    // The stored name joins first and last name with a space.
    EXPECT_EQ(column("txtNomSejourInternet", "R1").toString(), QString::fromUtf8("Jürgen Müller"));
    EXPECT_TRUE(column("memXMLSejourInternet", "R1").toString().contains(QString::fromUtf8("Müller")));
}

// The guest's name in Latin-1 under no declaration (so UTF-8 applies), or a control character
// in a booking: the whole answer is refused before anything is stored, and the channel gives the
// bookings again at the next run.
TEST_P(BookingRetrievalTest, AnswerNotInItsEncodingStoresNothing) {
    struct Case {
        const char *name;
        QByteArray body;
        QString message;
    };
    const QByteArray first = B{.id = "R1"}.xml();
    // \xFC is a lone Latin-1 byte, invalid as UTF-8 under the default encoding.
    const QByteArray guest = "<customer firstName=\"Ana\" lastName=\"M\xFCller\"/>";
    const QByteArray second = B{.id = "R2"}.xml().replace("</booking>", guest + "</booking>");
    // The character reference &#1; is well formed as text but names a character XML forbids, so
    // the refusal reports U+0001 as written by a reference.
    const QByteArray control = B{.id = "R2", .origin = "x&#1;"}.xml();
    const Case cases[] = {
        {"Latin-1 without declaration", "<message><bookings>" + first + second + "</bookings></message>",
         QStringLiteral(
             "Le document XML contient des octets invalides pour l'encodage UTF-8 (position 324).")},
        {"control character", "<message><bookings>" + first + control + "</bookings></message>",
         QStringLiteral("Le document XML contient un caractère interdit (U+0001, écrit par une référence).")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_EQ(failureOf(c.body), c.message);
        EXPECT_EQ(rowCount(), 0);
        EXPECT_EQ(counters, Counters{});
        // The log stops after the in-progress line: neither a count line nor an end line is
        // written.
        EXPECT_EQ(log, lines({" : début de récupération des réservations.",
                              " : récupération des réservations en cours..."}));
    }
}

// Nested elements inside a booking: a real booking nests four levels (rooms, room, stays, stay);
// anything past 32 refuses the whole answer before a row is written.
TEST_P(BookingRetrievalTest, DeeplyNestedBookingIsRefusedBeforeAnythingIsStored) {
    // Builds `levels` nested `<n>` elements inside the booking, opened then closed, for example
    // "<n></n>" for 1.
    const auto nested = [](int levels) {
        QString inner;
        for (int i = 0; i < levels; ++i)
            inner += QStringLiteral("<n>");
        for (int i = 0; i < levels; ++i)
            inner += QStringLiteral("</n>");
        return inner;
    };
    const struct {
        int levels;
        bool refused;
    } cases[] = {{1, false}, {32, false}, {33, true}, {1000, true}, {10000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.levels);
        db->exec(QStringLiteral("delete from t_SejourInternet"));
        // R1 comes before the deep booking R2, and nothing at all may be stored, so the depth
        // check runs on the whole answer before any row is written.
        const QByteArray body = answer({{.id = "R1"}, {.id = "R2", .inner = nested(c.levels)}});
        if (c.refused) {
            EXPECT_EQ(failureOf(body),
                      QStringLiteral("Réponse GetBooking refusée : la réservation R2 imbrique "
                                     "ses éléments sur plus de 32 niveaux."));
            EXPECT_EQ(rowCount(), 0);
        } else {
            EXPECT_EQ(failureOf(body), "no error");
            EXPECT_EQ(rowCount(), 2);
            const QString stored = column("memXMLSejourInternet", "R2").toString();
            // The stored text is indented two spaces per level. With 1 level, the innermost
            // element is written as "  <n />" (two spaces), so its indent shows every level was
            // kept.
            EXPECT_TRUE(stored.contains(QString(2 * c.levels, QLatin1Char(' ')) + QStringLiteral("<n />")))
                << stored.left(200).toStdString();
        }
    }
}

// The stored text is bounded: a booking whose indented text would pass 4 MiB is refused, the
// bookings before it stay stored, as for any booking that cannot be read.
TEST_P(BookingRetrievalTest, StoredTextIsBounded) {
    // Builds a booking whose customer comment is `size` characters, so the indented stored text
    // exceeds that size by its markup.
    const auto withComment = [](const char *id, qsizetype size) {
        return B{.id = id,
                 .inner = QStringLiteral("<customer><comment>%1</comment></customer>")
                              .arg(QString(size, QLatin1Char('c')))};
    };
    // R1's 3 MiB comment fits under the 4194304-byte bound and is stored. R2's 4 MiB comment plus
    // markup passes it and is refused alone, so the retrieval fails with R2's refusal.
    EXPECT_EQ(failureOf(answer({withComment("R1", 3 * 1024 * 1024), withComment("R2", 4 * 1024 * 1024)})),
              QStringLiteral("Réservation R2 refusée : son texte XML dépasse 4194304 octets."));
    EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}}));
    EXPECT_EQ(rows("R2"), QList<Row>{});
    // The stored text is R1's comment plus 191 characters of surrounding booking markup and
    // indentation.
    EXPECT_EQ(column("memXMLSejourInternet", "R1").toString().size(), 3 * 1024 * 1024 + 191);
}

TEST_P(BookingRetrievalTest, StoresTheValuesOfABooking) {
    // "1e2" is read as a floating number, giving 100.0 paid. The total "123.45" must be read with
    // a dot even though CommaLocale writes numbers with a comma during the run.
    B b{.id = "R1", .total = "123.45", .paid = "1e2", .modified = "2024-05-03T14:15:16", .origin = "Booking"};
    // The empty first name and the tab written as &#9; after the last name must leave the stored
    // name as just "Martin".
    b.inner = R"(<customer firstName="" lastName="Martin&#9;"/>)";
    {
        // Scoped so the default locales are restored before the checks below.
        const CommaLocale comma;
        get(answer({b}), false, 3);
    }

    EXPECT_EQ(fromDatabaseValue(column("dtSejourInternet", "R1")),
              QDateTime(QDate(2024, 5, 3), QTime(14, 15, 16)));
    EXPECT_EQ(column("txtNomPartenaireSejourInternet", "R1").toString(), "Booking");
    EXPECT_EQ(column("txtDistributeurSejourInternet", "R1").toString(), "AvailPro");
    EXPECT_EQ(column("txtNomSejourInternet", "R1").toString(), "Martin");
    EXPECT_DOUBLE_EQ(column("dblPrixTTCSejourInternet", "R1").toDouble(), 123.45);
    EXPECT_DOUBLE_EQ(column("dblPayeSejourInternet", "R1").toDouble(), 100.0);
    // The room type comes from GetBookings' argument (3 here), not from the answer.
    EXPECT_EQ(column("intTypeChambreSejourInternet", "R1").toInt(), 3);
    // A stored booking gets a positive generated identifier, unlike the negative ones of
    // insertRow.
    EXPECT_GT(column("IdSejourInternet", "R1").toInt(), 0);
}

TEST_P(BookingRetrievalTest, StayPeriodRunsFromTheFirstNightToTheDayAfterTheLast) {
    struct Case {
        const char *rooms;
        QDateTime start;
        QDateTime end;
    };
    // Builds midnight on a day of May 2024.
    const auto day = [](int d) { return QDateTime(QDate(2024, 5, d), QTime(0, 0)); };
    // Cases: single nights 11 and 10 give start 10 and end 12, the day after the last night. A
    // from/to period 10–12 counts its `to` night, so the end is 13. Two rooms combine to start 9
    // and end 15. With no night at all, the start is the largest date and the end is 1899-12-31.
    const Case cases[] = {
        {R"(<rooms><room><stays><stay date="2024-05-11"/><stay date="2024-05-10"/></stays></room></rooms>)",
         day(10), day(12)},
        {R"(<rooms><room><stays><stay from="2024-05-10" to="2024-05-12"/></stays></room></rooms>)", day(10),
         day(13)},
        {R"(<rooms><room><stays><stay date="2024-05-14"/></stays></room>)"
         R"(<room><stays><stay from="2024-05-09" to="2024-05-10"/></stays></room></rooms>)",
         day(9), day(15)},
        {"", maxDateTime(), QDateTime(QDate(1899, 12, 31), QTime(0, 0))},
        {"<rooms><room/></rooms>", maxDateTime(), QDateTime(QDate(1899, 12, 31), QTime(0, 0))},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rooms);
        // A new reference per case (S1, S2, ...) keeps each case's rows apart without clearing the
        // table.
        const QString reference = QStringLiteral("S%1").arg(++n);
        get(answer({{.id = reference, .inner = QString::fromUtf8(c.rooms)}}));
        const QDateTime start = fromDatabaseValue(column("dtDebutSejourInternet", reference));
        // The largest date keeps its milliseconds on engines whose columns hold them.
        EXPECT_EQ(start.toString("yyyy-MM-dd HH:mm:ss"), c.start.toString("yyyy-MM-dd HH:mm:ss"));
        EXPECT_EQ(fromDatabaseValue(column("dtFinSejourInternet", reference)), c.end);
    }
}

// A booking that cannot be read is refused alone: it takes nothing away from the version it
// would have replaced, the bookings after it are stored, and the retrieval fails at the end with
// the refusal's text.
TEST_P(BookingRetrievalTest, UnreadableBookingIsRefusedAloneAndTheRetrievalFails) {
    const QString stays = QStringLiteral(R"(<rooms><room id="DBL"><stays>%1</stays></room></rooms>)");
    struct Case {
        B bad;
        QString reason;
    };
    // Each bad booking sits between R1 and R2 and targets R0, which has an active Create. A
    // refusal must leave R0 untouched, store R1 and R2, and fail at the end with the refusal's
    // text after the count line.
    const Case cases[] = {
        {{.id = "R0", .action = "Modify", .total = "123,45"},
         "'123,45' n'est pas une valeur à virgule flottante correcte"},
        {{.id = "R0", .action = "Modify", .paid = ""},
         "'' n'est pas une valeur à virgule flottante correcte"},
        {{.id = "R0", .action = "Modify", .modified = ""}, "'' n'est pas une valeur entière correcte"},
        {{.id = "R0", .action = "Cancel", .modified = "2024-13-01"}, "Argument de codage de date incorrect"},
        {{.id = "R0", .action = "Modify", .inner = stays.arg(R"(<stay to="2024-5-1"/>)")},
         "'5-' n'est pas une valeur entière correcte"},
        // Nights that cannot be compared in order, or that no hotel sells.
        {{.id = "R0", .action = "Modify", .inner = stays.arg(R"(<stay date="9999-12-31"/>)")},
         "la nuit du 31/12/9999 n'est pas entre les années 1900 et 2199."},
        {{.id = "R0", .action = "Modify", .inner = stays.arg(R"(<stay date="1899-12-31"/>)")},
         "la nuit du 31/12/1899 n'est pas entre les années 1900 et 2199."},
        // 10,001 room-nights or more: as a quantity, and as a period of several rooms.
        {{.id = "R0",
          .action = "Modify",
          .inner = stays.arg(R"(<stay date="2024-05-01" quantity="10001"/>)")},
         "la réservation compte plus de 10000 nuitées."},
        {{.id = "R0",
          .action = "Modify",
          .inner = stays.arg(R"(<stay date="2024-05-01" quantity="2147483647"/>)")},
         "la réservation compte plus de 10000 nuitées."},
        {{.id = "R0",
          .action = "Modify",
          .inner = stays.arg(R"(<stay from="2024-01-01" to="2024-01-10" quantity="1001"/>)")},
         "la réservation compte plus de 10000 nuitées."},
        // Periods the pending bookings would not read: stored, such a booking would never be
        // held back, however few its room-nights.
        {{.id = "R0", .action = "Modify", .inner = stays.arg(R"(<stay from="2024-01-01" to="2030-11-05"/>)")},
         "la période du 01/01/2024 au 05/11/2030 dépasse 731 nuits."},
        {{.id = "R0",
          .action = "Modify",
          .inner = stays.arg(R"(<stay date="2024-05-11" from="2024-05-12" to="2024-05-10"/>)")},
         "la période du 12/05/2024 au 10/05/2024 finit avant de commencer."},
    };
    // Each case starts from an empty table with R0's active Create inserted by hand.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bad.xml().toStdString());
        db->exec(QStringLiteral("delete from t_SejourInternet"));
        insertRow("R0", "Create", true);
        log.clear();
        counters = {};
        const QString refusal = QStringLiteral("Réservation R0 refusée : ") + c.reason;
        EXPECT_EQ(failureOf(answer({{.id = "R1"}, c.bad, {.id = "R2"}})), refusal);
        EXPECT_EQ(rows("R0"), (QList<Row>{{"Create", true}}));
        EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}}));
        EXPECT_EQ(rows("R2"), (QList<Row>{{"Create", true}}));
        EXPECT_EQ(rowCount(), 3);
        // Only R1 and R2 are counted: a refused booking counts in no counter.
        EXPECT_EQ(counters, (Counters{2, 0, 0}));
        EXPECT_EQ(log,
                  lines({" : début de récupération des réservations.",
                         " : récupération des réservations en cours..."}) +
                      QStringList{AvailProId + QStringLiteral(" : réservation R0 refusée : ") + c.reason} +
                      lines({" : 3 réservation(s) récupérée(s)."}));
    }
}

// A booking of exactly 10,000 room-nights is stored.
TEST_P(BookingRetrievalTest, TenThousandRoomNightsAreStored) {
    get(answer(
        {{.id = "R1",
          .inner = R"(<rooms><room id="DBL"><stays><stay from="2024-01-01" to="2024-01-10" quantity="1000"/>)"
                   R"(</stays></room></rooms>)"}}));
    EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}}));
}

// What the store accepts, the hold-back reads: the longest period with a night inside it (731
// nights), and a night beside a period of one (2 nights).
TEST_P(BookingRetrievalTest, StoredBookingIsReadBackAsPending) {
    get(answer({{.id = "R1",
                 .inner = R"(<rooms><room id="DBL"><stays>)"
                          R"(<stay date="2024-06-01" from="2024-01-01" to="2025-12-31"/>)"
                          R"(<stay date="2026-01-05" from="2026-01-06"/></stays></room></rooms>)"}}));
    // Reads the stored booking back through PendingBookings, the same table the retrieval wrote.
    const PendingBookingList pending = PendingBookings(module()).readPendingBookings();
    EXPECT_EQ(pending.problems, QStringList());
    ASSERT_EQ(pending.bookings.size(), 1);
    EXPECT_EQ(pending.bookings.first().reference, "R1");
    // 2024-01-01 to 2025-12-31 counts 366 + 365 = 731 nights, and the night of 2024-06-01 is
    // inside that period. 2026-01-05 and the one-night period from 2026-01-06 add 2, giving 733.
    EXPECT_EQ(pending.bookings.first().nights.size(), 733);
}

TEST_P(BookingRetrievalTest, RefusedInsertKeepsTheVersionItWouldHaveReplaced) {
    // Installs the database rule from RefusedInsert.h that the tests use to make an insert with
    // origin "REFUSED" fail in the database.
    refuseInternetStaysFromPartnerRefused(*db);
    insertRow("R0", "Create", true);
    // R1 is stored first. R0's Modify then fails in the database, so the retrieval raises.
    EXPECT_NE(failureOf(answer({{.id = "R1"}, {.id = "R0", .action = "Modify", .origin = "REFUSED"}})),
              "no error");
    EXPECT_EQ(rows("R0"), (QList<Row>{{"Create", true}}));
    EXPECT_EQ(counters, (Counters{1, 0, 0}));
    // The transaction level must be back to 1 after the refused insert, leaving the connection
    // usable for the next run below.
    EXPECT_EQ(dtmDatabase().TransactionLevel(), 1);

    // The connection is usable afterwards: the next run stores the booking.
    get(answer({{.id = "R0", .action = "Modify"}}));
    // The later run's Modify supersedes the Create that the refused one left active: the old row
    // becomes inactive and a new active "Create" is added.
    EXPECT_EQ(rows("R0"), (QList<Row>{{"Create", false}, {"Create", true}}));
}

TEST_P(BookingRetrievalTest, CardDataReachesTheStoredTextButNeverTheTrace) {
    // Turns the database trace on, writing into a folder of the test database, so the check below
    // can read the statements that were traced.
    db->writeIni(QStringLiteral("LogActif=1\nLogDir=\"%1/trace\"\n").arg(db->folder()));
    B b{.id = "R1"};
    b.inner = QStringLiteral(R"(<customer firstName="Anne" lastName="Martin"><creditCard number="%1" )"
                             R"(cardHolder="A MARTIN"/></customer><rooms/>)")
                  .arg(CardNumber);
    get(answer({b}));

    // The stored text is the booking re-indented, with children two spaces deeper and empty
    // elements written as `<x />`, card number included.
    EXPECT_EQ(column("memXMLSejourInternet", "R1").toString(),
              QStringLiteral(
                  R"(<booking id="R1" action="Create" totalAmount="100.00" paidAmount="0" origin="Partner" )"
                  R"(lastModificationDate="2024-05-01T10:00:00">
  <customer firstName="Anne" lastName="Martin">
    <creditCard number="%1" cardHolder="A MARTIN" />
  </customer>
  <rooms />
</booking>)")
                  .arg(CardNumber));
    QFile trace(dtmDatabase().TraceFileName());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    EXPECT_TRUE(traced.contains("insert into t_SejourInternet"));
    // The insert statement is traced, but the trace must not contain the card number, and neither
    // must the log.
    EXPECT_FALSE(traced.contains(CardNumber.toUtf8()));
    EXPECT_FALSE(log.join("\n").contains(CardNumber));
}

// The inbox: an answer is on disk, private to its owner, while its bookings are stored, and gone
// once they all are. Nothing of it reaches the log.
TEST_P(BookingRetrievalTest, AnswerIsKeptInThePrivateInboxWhileItIsStored) {
    const QString folder = db->folder() + QStringLiteral("/Inbox");
    B b{.id = "R1"};
    b.inner = QStringLiteral(R"(<customer><creditCard number="%1"/></customer>)").arg(CardNumber);
    simulator.setResponse(path, reply(200, answer({b, {.id = "R2"}})));
    BookingRetrieval retrieval(store(), http, [this](const QString &line, LogKind) { log << line; });
    retrieval.setInbox(BookingInbox(folder));
    QStringList seen;
    // The observer runs as each booking is stored, and checks the inbox at that moment: the answer
    // file and its ".progress" file, both owner read/write only.
    retrieval.setStoredObserver([&](const QString &, const StoredBooking &stored) {
        // The answer, and beside it its progress.
        const QStringList files = QDir(folder).entryList(QDir::Files);
        seen << QStringLiteral("%1:%2").arg(stored.reference).arg(files.size());
        ASSERT_EQ(files.size(), 2);
        // entryList sorts names, so the progress file, whose name is the answer's name plus
        // ".progress", follows the answer.
        ASSERT_EQ(files.at(1), files.at(0) + QStringLiteral(".progress"));
        for (const QString &file : files)
            EXPECT_EQ(QFile::permissions(folder + QLatin1Char('/') + file) & 0x0777,
                      QFileDevice::Permissions(0x0600));
        EXPECT_TRUE(
            BookingInbox::read(folder + QLatin1Char('/') + files.first()).contains(CardNumber.toUtf8()));
        EXPECT_FALSE(
            BookingInbox::read(folder + QLatin1Char('/') + files.at(1)).contains(CardNumber.toUtf8()));
    });
    retrieval.GetBookings(AvailProId, settings, false, 2, counters);
    // Both bookings were stored while their answer was still on disk, and afterwards the folder is
    // owner-only (0x0700) and empty.
    EXPECT_EQ(seen, (QStringList{"R1:2", "R2:2"}));
    EXPECT_EQ(QFile::permissions(folder) & 0x0777, QFileDevice::Permissions(0x0700));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
    EXPECT_FALSE(log.join("\n").contains(CardNumber));
}

// An answer left in the inbox is stored by the run's step of waiting answers, before the channel
// is asked, its versions already stored skipped even when every copy is stored otherwise.
TEST_P(BookingRetrievalTest, AnswerLeftInTheInboxIsStoredFirstAndOnce) {
    const QString folder = db->folder() + QStringLiteral("/Inbox");
    get(answer({{.id = "R1"}}));
    BookingInbox(folder).put(AvailProId, answer({{.id = "R1"}, {.id = "R2"}}));
    // An answer of another channel is also left in the inbox; replaying this channel must leave it
    // there.
    BookingInbox(folder).put(ChamonixResaId, answer({{.id = "C1"}}));
    simulator.setResponse(path, reply(200, answer({{.id = "R3"}})));
    BookingRetrieval retrieval(store(), http, [this](const QString &line, LogKind) { log << line; });
    retrieval.setInbox(BookingInbox(folder));
    retrieval.setSkipKnownVersions(false);
    counters = {};
    // Skipping of known versions is off, yet R1 is not stored again: the replay skips versions
    // already stored on its own.
    ASSERT_TRUE(retrieval.storeWaitingAnswers(AvailProId, 2, counters));
    retrieval.GetBookings(AvailProId, settings, false, 2, counters);
    EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}}));
    EXPECT_EQ(rows("R2"), (QList<Row>{{"Create", true}}));
    EXPECT_EQ(rows("R3"), (QList<Row>{{"Create", true}}));
    EXPECT_EQ(rows("C1"), QList<Row>{}); // the other channel's answer waits for its own download
    // R2 from the waiting answer gets a smaller identifier than R3 from the new download, so the
    // waiting answer is stored first.
    EXPECT_LT(column("IdSejourInternet", "R2").toLongLong(), column("IdSejourInternet", "R3").toLongLong());
    // One created from the replayed answer (R2) and one from the download (R3).
    EXPECT_EQ(counters, (Counters{2, 0, 0}));
    // Only the other channel's answer is left in the inbox.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

// An answer of the inbox that no longer reads is set aside, the replay failing saying so; the
// channel's downloads go on.
TEST_P(BookingRetrievalTest, UnreadableAnswerOfTheInboxIsSetAside) {
    const QString folder = db->folder() + QStringLiteral("/Inbox");
    // A truncated answer that no longer reads; `put` returns its file path.
    const QString damaged = BookingInbox(folder).put(AvailProId, "<message><bookings><booking");
    simulator.setResponse(path, reply(200, answer({{.id = "R1"}})));
    BookingRetrieval retrieval(store(), http, [this](const QString &line, LogKind) { log << line; });
    retrieval.setInbox(BookingInbox(folder));
    QString failure;
    try {
        retrieval.storeWaitingAnswers(AvailProId, 2, counters);
    } catch (const Error &e) {
        failure = e.message();
    }
    // The download after the failed replay still runs and stores R1.
    retrieval.GetBookings(AvailProId, settings, false, 2, counters);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("réponse GetBooking en attente illisible, mise de côté (") +
                                   damaged + QStringLiteral(".illisible) : ")))
        << failure.toStdString();
    EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}}));
    // The damaged answer is renamed with the ".illisible" suffix, and waiting() no longer lists
    // it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(damaged).fileName() + ".illisible"});
    EXPECT_EQ(BookingInbox(folder).waiting(AvailProId), QStringList());
}

// A stop ends the storing between two groups of bookings; the answer stays in the inbox, and the
// next download stores the rest, each booking once.
TEST_P(BookingRetrievalTest, StopLeavesTheRestInTheInbox) {
    const QString folder = db->folder() + QStringLiteral("/Inbox");
    QList<B> bookings;
    // 600 bookings are more than BatchSize (which the test reads from BookingRetrieval), so
    // storing takes several groups.
    for (int i = 0; i < 600; ++i)
        bookings << B{.id = QStringLiteral("S%1").arg(i)};
    simulator.setResponse(path, reply(200, answer(bookings)));
    std::atomic<bool> stop{false};
    // Identifiers in packets (on SQLite a packet takes one row of the calendar per identifier):
    // one durable commit each would make the test slow.
    for (int day = 0; day < 100; ++day)
        db->exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('%1 00:00:00')")
                     .arg(QDate(2024, 1, 1).addDays(day).toString(Qt::ISODate)));
    TdtmDatabase &hotel = store();
    hotel.setIdGenPacketSize(100);
    BookingRetrieval retrieval(hotel, http, [this](const QString &line, LogKind) { log << line; });
    retrieval.setInbox(BookingInbox(folder));
    retrieval.setStopFlag(&stop);
    // The stop is set after the first booking stored, but storing stops only between groups, so
    // exactly one full group of BatchSize bookings is stored.
    retrieval.setStoredObserver([&stop](const QString &, const StoredBooking &) { stop = true; });
    retrieval.GetBookings(AvailProId, settings, false, 2, counters);
    EXPECT_EQ(rowCount(), int(BookingRetrieval::BatchSize));
    EXPECT_EQ(counters, (Counters{int(BookingRetrieval::BatchSize), 0, 0}));
    EXPECT_EQ(log.last(),
              AvailProId + QStringLiteral(" : arrêt demandé, réservations restantes gardées pour la "
                                          "prochaine mise à jour."));
    const QStringList left = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(left.size(), 2); // the answer and its progress
    EXPECT_EQ(left.at(1), left.at(0) + QStringLiteral(".progress"));

    // The stop is cleared and the observer removed, so the replay stores everything left.
    stop = false;
    retrieval.setStoredObserver({});
    simulator.setResponse(path, reply(200, answer({})));
    counters = {};
    // The replay stores only the remaining bookings: 600 minus BatchSize are counted, and 600
    // distinct references exist, so no booking is stored twice.
    ASSERT_TRUE(retrieval.storeWaitingAnswers(AvailProId, 2, counters));
    EXPECT_EQ(rowCount(), 600);
    EXPECT_EQ(
        db->scalar(QStringLiteral("select count(distinct txtReferenceSejourInternet) from t_SejourInternet"))
            .toInt(),
        600);
    EXPECT_EQ(counters, (Counters{600 - int(BookingRetrieval::BatchSize), 0, 0}));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
}

// One answer holding several versions of one booking, stored again after its run ended before
// the answer left the inbox: each version is stored once. 600 bookings in three groups; R1 is
// created in the first group, modified in the second, cancelled in the third, and its first
// version comes again last: a version already stored, it is not stored again.
TEST_P(BookingRetrievalTest, AnswerStoredAgainAfterItsRunEndedStoresEachVersionOnce) {
    const QString folder = db->folder() + QStringLiteral("/Inbox");
    QList<B> bookings;
    for (int i = 0; i < 600; ++i)
        bookings << B{.id = QStringLiteral("S%1").arg(i)};
    // R1's four versions sit at 0, 250, 500 and 599. The last is the same Create as the first, so
    // it is a version already stored.
    bookings[0] = {.id = "R1"};
    bookings[250] = {.id = "R1", .action = "Modify"};
    bookings[500] = {.id = "R1", .action = "Cancel"};
    bookings[599] = {.id = "R1"};
    // Identifiers in packets (on SQLite a packet takes one row of the calendar per identifier).
    for (int day = 0; day < 100; ++day)
        db->exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('%1 00:00:00')")
                     .arg(QDate(2024, 1, 1).addDays(day).toString(Qt::ISODate)));
    TdtmDatabase &hotel = store();
    hotel.setIdGenPacketSize(100);
    const QString kept = db->folder() + QStringLiteral("/kept");
    struct Case {
        const char *name;
        // Worked numbers: stopping at 500 leaves 501..599 to replay, which are 98 S bookings, R1's
        // Cancel at 500, and the repeated Create at 599 that is skipped. That gives {98, 0, 1}.
        // Killed at 599, everything is committed, so the replay stores nothing.
        int storedBefore; // how many bookings the first run stored and committed
        bool stop;        // it ended on a stop; otherwise it was killed before removing the answer
        Counters replayed;
    };
    const Case cases[] = {
        {"stopped after the second group", 500, true, {98, 0, 1}},
        {"killed once all was committed", 599, false, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->exec(QStringLiteral("delete from t_SejourInternet"));
        QDir(kept).removeRecursively();
        std::atomic<bool> stop{false};
        int stored = 0;
        BookingRetrieval retrieval(hotel, http, [this](const QString &line, LogKind) { log << line; });
        retrieval.setInbox(BookingInbox(folder));
        retrieval.setStopFlag(&stop);
        // The observer counts stored bookings. At storedBefore it either asks for a stop, or
        // copies the inbox files as they are at that moment to simulate a kill before the answer
        // is removed.
        retrieval.setStoredObserver([&](const QString &, const StoredBooking &) {
            if (++stored < c.storedBefore)
                return;
            if (c.stop) {
                stop = true;
                return;
            }
            // The moment of the kill: the answer and what the store knows of it, as they are.
            ASSERT_TRUE(QDir().mkpath(kept));
            for (const QString &name : QDir(folder).entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(folder + QLatin1Char('/') + name, kept + QLatin1Char('/') + name));
        });
        simulator.setResponse(path, reply(200, answer(bookings)));
        counters = {};
        retrieval.GetBookings(AvailProId, settings, false, 2, counters);
        ASSERT_EQ(rowCount(), c.storedBefore);
        // For the kill case, the copied answer and progress are put back, as if the run had died
        // before removing them.
        for (const QString &name : QDir(kept).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(kept + QLatin1Char('/') + name, folder + QLatin1Char('/') + name));
        ASSERT_EQ(BookingInbox(folder).waiting(AvailProId).size(), 1);

        stop = false;
        retrieval.setStoredObserver({});
        simulator.setResponse(path, reply(200, answer({})));
        counters = {};
        ASSERT_TRUE(retrieval.storeWaitingAnswers(AvailProId, 2, counters));
        // 596 S bookings plus R1's three rows make 599. R1's rows are the Create, its Modify
        // stored as "Create", and the Cancel, all inactive.
        EXPECT_EQ(rowCount(), 599);
        EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", false}, {"Create", false}, {"Cancel", false}}));
        EXPECT_EQ(counters, c.replayed);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
    }
}

// The progress beside an answer of the inbox: its last step is the one in doubt. A replay
// resumes after it when a row it names exists (or when it inserted none), and at its start
// otherwise; a step that a crash cut while it was written is no step.
TEST_P(BookingRetrievalTest, ReplayResumesAfterTheLastStepOfTheProgressThatCommitted) {
    const QString folder = db->folder() + QStringLiteral("/Inbox");
    struct Case {
        const char *name;
        QList<AnswerProgress::Step> steps;
        QByteArray cut; // appended to the progress without its line's end
        // R1's rows in the store, identifier and active flag, as the steps' transactions left them.
        QList<std::pair<int, int>> stored;
        QList<Row> r1;
        Counters replayed;
    };
    // The rows a committed first step would have left: R1's Create (now inactive) and the Modify
    // stored as "Create" (active).
    const QList<std::pair<int, int>> committed{{-7002, 0}, {-7001, 1}};
    const QList<Row> both{{"Create", false}, {"Create", true}};
    // Each step holds a start position, an end position and the row identifiers it inserted,
    // matching the progress lines such as "0 3 999997 999998 999999". Resuming after a committed
    // step stores only R2: {1, 0, 0}. Replaying from the start stores R1, the Modify and R2: {2,
    // 1, 0}.
    const Case cases[] = {
        {"no progress", {}, {}, {}, both, {2, 1, 0}},
        {"the step committed", {{0, 2, {-7002, -7001}}}, {}, committed, both, {1, 0, 0}},
        {"the step rolled back", {{0, 2, {-7002, -7001}}}, {}, {}, both, {2, 1, 0}},
        {"a step cut after one that committed",
         {{0, 2, {-7002, -7001}}},
         "2 3 70",
         committed,
         both,
         {1, 0, 0}},
        {"a step that inserted nothing", {{0, 2, {}}}, {}, {}, {}, {1, 0, 0}},
        {"a step stopped before its second booking", {{0, 1, {-7002}}}, {}, {{-7002, 1}}, both, {1, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->exec(QStringLiteral("delete from t_SejourInternet"));
        // Recreates R1's rows as the steps' transactions would have left them, with their fixed
        // identifiers.
        for (const auto &[id, active] : c.stored)
            db->exec(QStringLiteral("insert into t_SejourInternet (IdSejourInternet, dtSejourInternet, "
                                    "bolActifSejourInternet, txtActionSejourInternet, "
                                    "txtReferenceSejourInternet, txtDistributeurSejourInternet) "
                                    "values (%1, '2024-05-01 10:00:00', %2, 'Create', 'R1', 'AvailPro')")
                         .arg(id)
                         .arg(active));
        const QString file = BookingInbox(folder).put(
            AvailProId, answer({{.id = "R1"}, {.id = "R1", .action = "Modify"}, {.id = "R2"}}));
        {
            // Scoped so the progress object is destroyed before the cut is appended and the replay
            // reads the file.
            AnswerProgress progress(file);
            for (const AnswerProgress::Step &step : c.steps)
                progress.record(step);
        }
        if (!c.cut.isEmpty()) {
            QFile progress(AnswerProgress::fileOf(file));
            ASSERT_TRUE(progress.open(QIODevice::Append));
            progress.write(c.cut);
        }
        simulator.setResponse(path, reply(200, answer({})));
        BookingRetrieval retrieval(store(), http, [this](const QString &line, LogKind) { log << line; });
        retrieval.setInbox(BookingInbox(folder));
        counters = {};
        ASSERT_TRUE(retrieval.storeWaitingAnswers(AvailProId, 2, counters));
        EXPECT_EQ(rows("R1"), c.r1);
        EXPECT_EQ(rows("R2"), (QList<Row>{{"Create", true}}));
        EXPECT_EQ(counters, c.replayed);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
    }
}

// A group stored again one booking a transaction after a failure says its known versions once.
TEST_P(BookingRetrievalTest, KnownVersionIsSaidOnceWhenItsGroupIsStoredAgainAfterAFailure) {
    // R0 is stored by the first run. The second answer repeats R0 and refuses R1 through the
    // database rule, so R1's group is stored again one booking per transaction.
    refuseInternetStaysFromPartnerRefused(*db);
    get(answer({{.id = "R0"}}));
    log.clear();
    EXPECT_NE(failureOf(answer({{.id = "R0"}, {.id = "R1", .origin = "REFUSED"}})), "no error");
    // The repeat of R0 produces exactly one "déjà reçue" line, even though its group is stored a
    // second time.
    EXPECT_EQ(log.filter(QStringLiteral("déjà reçue")),
              QStringList{AvailProId + QStringLiteral(" : réservation R0 déjà reçue, ignorée.")});
    EXPECT_EQ(rowCount(), 1);
}

// The inbox's writes as a disk that holds `inboxWritesLeft` more writes (-1: any number) and is
// then full.
int inboxWritesLeft = -1;
// The inbox's write function in the tests. At 0 it fails with ENOSPC. Above 0 it counts one write
// down and writes. At -1 it writes with no limit.
ssize_t writeToFillingDisk(int fd, const void *data, size_t size) {
    if (inboxWritesLeft == 0) {
        errno = ENOSPC;
        return -1;
    }
    if (inboxWritesLeft > 0)
        --inboxWritesLeft;
    return ::write(fd, data, size);
}

// An inbox that cannot keep the answer never costs its bookings: they are stored all the same
// after a warning naming the folder and the reason, and the inbox's health is told once, then
// told again when the inbox works (an answer kept, or with no answer to keep, a probe written).
// A link in the inbox's place is refused: its target is neither written nor changed.
TEST_P(BookingRetrievalTest, InboxThatCannotKeepTheAnswerNeverCostsItsBookings) {
    const QString folder = db->folder() + QStringLiteral("/Inbox");
    const QString target = db->folder() + QStringLiteral("/elsewhere");
    const QString kept = QStringLiteral(" : réponse GetBooking non conservée dans le dossier ") + folder;
    const QString keptEnd = QStringLiteral(", ses réservations sont enregistrées sans copie de secours.");
    struct Case {
        const char *name;
        // The four kinds of broken inbox: a plain file where the folder should be, a symbolic link
        // to another folder, a disk full from the first write, and a disk full once the answer
        // file is written.
        enum { PlainFile, Link, FullDisk, FullDiskAfterTheAnswer } inbox;
        QString line; // the warning's start, after the channel; then the reason in brackets
        QString reason;
    };
    const QString answerFile =
        QRegularExpression::escape(folder) + QStringLiteral("/AVAILPRO-\\d{17}-\\d+-\\d{6}\\.xml");
    const Case cases[] = {
        {"a plain file in its place", Case::PlainFile, kept,
         QRegularExpression::escape(
             QStringLiteral("Impossible d'ouvrir le dossier %1 : ce n'est pas un dossier").arg(folder))},
        {"a link to another folder", Case::Link, kept,
         QRegularExpression::escape(
             QStringLiteral("Impossible d'ouvrir le dossier %1 : lien symbolique refusé").arg(folder))},
        {"a full disk", Case::FullDisk, kept,
         QStringLiteral("Impossible d'écrire le fichier ") + answerFile +
             QStringLiteral(" : No space left on device")},
        {"a disk full once the answer is kept", Case::FullDiskAfterTheAnswer,
         QStringLiteral(" : avancement de la réponse GetBooking non conservé dans le dossier ") + folder,
         QStringLiteral("Impossible d'écrire le fichier ") + answerFile +
             QStringLiteral("\\.progress : No space left on device")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->exec(QStringLiteral("delete from t_SejourInternet"));
        QDir(target).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(target));
        // The target's 0755 mode is checked at the end to prove the retrieval did not change it
        // through the link.
        ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::Permissions(0x0755)));
        QFile earlier(target + QStringLiteral("/earlier.txt"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.close();
        // 0 makes the answer's own write fail. 1 lets the answer be written and fails the next
        // write, its progress.
        inboxWritesLeft = c.inbox == Case::FullDisk ? 0 : c.inbox == Case::FullDiskAfterTheAnswer ? 1 : -1;
        if (c.inbox == Case::PlainFile) {
            QFile plain(folder);
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        } else if (c.inbox == Case::Link) {
            ASSERT_TRUE(QFile::link(target, folder));
        }
        BookingRetrieval retrieval(store(), http, [this](const QString &line, LogKind) { log << line; });
        retrieval.setInbox(BookingInbox(folder, writeToFillingDisk));
        QStringList told;
        retrieval.setInboxHealthObserver([&told](const QString &problem) { told << problem; });
        log.clear();
        counters = {};

        simulator.setResponse(path, reply(200, answer({{.id = "R1"}, {.id = "R2"}})));
        retrieval.GetBookings(AvailProId, settings, false, 2, counters);
        EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}}));
        EXPECT_EQ(rows("R2"), (QList<Row>{{"Create", true}}));
        EXPECT_EQ(counters, (Counters{2, 0, 0}));
        // Exactly one warning mentions the inbox, whichever write failed.
        const QStringList warnings = log.filter(QStringLiteral("non conserv"));
        ASSERT_EQ(warnings.size(), 1) << log.join('\n').toStdString();
        // The warning names the folder and gives the reason in brackets. It ends with the "sans
        // copie de secours" text, or, when the answer was kept but its progress was not, with "la
        // suite est enregistrée sans lui".
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(AvailProId + c.line) +
                                       QStringLiteral(" \\((") + c.reason + QStringLiteral(")\\), ") +
                                       (c.inbox == Case::FullDiskAfterTheAnswer
                                            ? QStringLiteral("la suite est enregistrée sans lui\\.")
                                            : QRegularExpression::escape(keptEnd.mid(2))) +
                                       QStringLiteral("$"))
                        .match(warnings.first())
                        .hasMatch())
            << warnings.first().toStdString();
        // A disk full once the answer is kept: the inbox worked first.
        EXPECT_EQ(told.size(), c.inbox == Case::FullDiskAfterTheAnswer ? 2 : 1);
        ASSERT_FALSE(told.isEmpty());
        // The last problem told is the same reason that the warning shows in brackets.
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("(") + told.last() + QStringLiteral(")")));
        EXPECT_EQ(log.last(), AvailProId + QStringLiteral(" : fin de récupération des réservations."));

        // Still failing, with nothing to keep: the probe finds it failing still.
        simulator.setResponse(path, reply(200, answer({})));
        // An empty answer gives nothing to keep, so only the probe reports, and it must still find
        // the inbox failing.
        retrieval.GetBookings(AvailProId, settings, false, 2, counters);
        EXPECT_FALSE(told.last().isEmpty());
        const qsizetype toldWhileFailing = told.size();
        // The inbox works again: with nothing to keep, the probe tells it, once.
        inboxWritesLeft = -1;
        // Removing the plain file or the link lets the inbox create a real folder on the next run.
        if (c.inbox == Case::PlainFile || c.inbox == Case::Link) {
            ASSERT_TRUE(QFile::remove(folder));
        }
        retrieval.GetBookings(AvailProId, settings, false, 2, counters);
        retrieval.GetBookings(AvailProId, settings, false, 2, counters);
        // Of the two runs after the inbox works again, only the first tells it: one empty problem
        // in all.
        EXPECT_EQ(told.mid(toldWhileFailing), QStringList{QString()});

        // No answer, progress or probe file is left behind, and the link's target holds only its
        // earlier file.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList());
        EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::System | QDir::Hidden),
                  QStringList{"earlier.txt"});
        EXPECT_EQ(QFile::permissions(target) & 0x0777, QFileDevice::Permissions(0x0755));
        QDir(folder).removeRecursively();
    }
}

// A progress that does not fit its answer is void: said, removed, and the answer stored from its
// start, the versions already stored skipped; each booking is stored once, and nothing hangs on
// a FIFO or follows a link. The answer: R1 created (stored before), R1 modified, R2 created.
TEST_P(BookingRetrievalTest, ProgressThatDoesNotFitItsAnswerIsVoidAndEachBookingIsStoredOnce) {
    const QString folder = db->folder() + QStringLiteral("/Inbox");
    const QString elsewhere = db->folder() + QStringLiteral("/progress-elsewhere");
    struct Case {
        const char *name;
        QByteArray text;
        enum { Text, Fifo, Link } kind;
        QString reason; // empty: not void
    };
    // Cases: negative or reversed positions, positions past the answer's end, more row identifiers
    // than bookings, a step not starting where the last one ended, and unparsable text. Each of
    // these voids the progress. "Rows that were never committed" is well formed, so it is not
    // void: its rows do not exist, and the replay starts at its beginning.
    const Case cases[] = {
        {"a negative end", "0 -1\n", Case::Text, "ligne 1 : positions inversées ou négatives"},
        {"a negative start", "-1 2\n", Case::Text, "ligne 1 : positions inversées ou négatives"},
        {"reversed", "2 1\n", Case::Text, "ligne 1 : positions inversées ou négatives"},
        {"past the end", "0 99\n", Case::Text, "ligne 1 : au-delà de la fin de la réponse"},
        {"far past the end", "0 1000000\n", Case::Text, "ligne 1 : au-delà de la fin de la réponse"},
        {"more rows than bookings", "0 1 999998 999999\n", Case::Text,
         "ligne 1 : plus de lignes que de réservations"},
        {"a step out of the chain", "0 1\n2 3 999999\n", Case::Text, "ligne 2 : hors de la suite des étapes"},
        {"a first step not at the start", "1 3 999999\n", Case::Text,
         "ligne 1 : hors de la suite des étapes"},
        {"unreadable", "0 x\n", Case::Text, "ligne 1 : illisible"},
        {"rows that were never committed", "0 3 999997 999998 999999\n", Case::Text, {}},
        {"a FIFO", {}, Case::Fifo, "ce n'est pas un fichier ordinaire"},
        {"a link to a file", "0 3\n", Case::Link,
         "Impossible d'ouvrir le fichier %1 : lien symbolique refusé"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->exec(QStringLiteral("delete from t_SejourInternet"));
        get(answer({{.id = "R1"}}));
        const QString file = BookingInbox(folder).put(
            AvailProId, answer({{.id = "R1"}, {.id = "R1", .action = "Modify"}, {.id = "R2"}}));
        const QString progress = AnswerProgress::fileOf(file);
        if (c.kind == Case::Fifo) {
            // A FIFO in the progress file's place: reading it would block, so it must be refused
            // without reading.
            ASSERT_EQ(::mkfifo(QFile::encodeName(progress).constData(), 0600), 0);
        } else {
            QFile written(c.kind == Case::Link ? elsewhere : progress);
            ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
            written.write(c.text);
            written.close();
            if (c.kind == Case::Link) {
                // The progress is a link to a file elsewhere. The link is refused, and the
                // target's text must stay unchanged.
                ASSERT_TRUE(QFile::link(elsewhere, progress));
            }
        }
        BookingRetrieval retrieval(store(), http, [this](const QString &line, LogKind) { log << line; });
        retrieval.setInbox(BookingInbox(folder));
        retrieval.setSkipKnownVersions(false); // the replay skips them all the same
        log.clear();
        counters = {};
        ASSERT_TRUE(retrieval.storeWaitingAnswers(AvailProId, 2, counters));
        EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", false}, {"Create", true}}));
        EXPECT_EQ(rows("R2"), (QList<Row>{{"Create", true}}));
        // Whatever the progress said, the replay stores R1's Modify and R2's Create once each;
        // R1's Create is skipped as already received.
        EXPECT_EQ(counters, (Counters{1, 1, 0}));
        EXPECT_EQ(
            log.filter(QStringLiteral("inutilisable")),
            c.reason.isEmpty()
                ? QStringList()
                : QStringList{AvailProId +
                              QStringLiteral(" : avancement de la réponse en attente %1 "
                                             "inutilisable (%2), reprise depuis son début.")
                                  .arg(file, c.kind == Case::Link ? c.reason.arg(progress) : c.reason)});
        EXPECT_TRUE(log.contains(AvailProId + QStringLiteral(" : réservation R1 déjà reçue, ignorée.")));
        // QDir::System is included so that a FIFO or a link left behind would appear in the
        // listing.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::System), QStringList());
        if (c.kind == Case::Link) {
            QFile target(elsewhere);
            ASSERT_TRUE(target.open(QIODevice::ReadOnly));
            EXPECT_EQ(target.readAll(), c.text);
        }
    }
}

// An answer of the inbox that is no regular file, or larger than the network lets an answer be,
// is not read: it is set aside (a link renamed, never followed), and its target is left as it
// was.
TEST_P(BookingRetrievalTest, WaitingAnswerThatIsNoRegularFileOrTooLargeIsNotRead) {
    const QString folder = db->folder() + QStringLiteral("/Inbox");
    const QString elsewhere = db->folder() + QStringLiteral("/answer-elsewhere.xml");
    const QByteArray linked = answer({{.id = "L1"}});
    struct Case {
        const char *name;
        enum { Link, Fifo, TooLarge } kind;
        QString reason; // %1: the answer's file
    };
    // Three waiting answers that must not be read: a link, a FIFO, and a file one byte over
    // HttpClient::MaximumResponseSize.
    const Case cases[] = {
        {"a link to an answer", Case::Link, "Impossible d'ouvrir le fichier %1 : lien symbolique refusé"},
        {"a FIFO", Case::Fifo, "Impossible d'ouvrir le fichier %1 : ce n'est pas un fichier ordinaire"},
        {"past 32 MiB", Case::TooLarge, "Impossible de lire le fichier %1 : plus de 32 Mio"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        const QString file = BookingInbox(folder).put(AvailProId, linked);
        if (c.kind == Case::TooLarge) {
            // Extends the valid answer by resizing, so only its size, not its content, makes it
            // unreadable.
            ASSERT_TRUE(QFile::resize(file, HttpClient::MaximumResponseSize + 1));
        } else {
            ASSERT_TRUE(QFile::remove(file));
            if (c.kind == Case::Fifo) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
            } else {
                QFile target(elsewhere);
                ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
                target.write(linked);
                target.close();
                ASSERT_TRUE(QFile::link(elsewhere, file));
            }
        }
        BookingRetrieval retrieval(store(), http, [this](const QString &line, LogKind) { log << line; });
        retrieval.setInbox(BookingInbox(folder));
        log.clear();
        QString failure;
        try {
            retrieval.storeWaitingAnswers(AvailProId, 2, counters);
        } catch (const Error &e) {
            failure = e.message();
        }
        const QString text =
            QStringLiteral("réponse GetBooking en attente illisible, mise de côté (%1.illisible) : ")
                .arg(file) +
            c.reason.arg(file);
        EXPECT_EQ(failure, text);
        EXPECT_TRUE(log.contains(AvailProId + QStringLiteral(" : ") + text)) << log.join('\n').toStdString();
        EXPECT_EQ(rowCount(), 0);
        EXPECT_EQ(BookingInbox(folder).waiting(AvailProId), QStringList());
        // The set-aside name is a link only when the waiting answer was one: the link itself is
        // renamed, never followed.
        EXPECT_TRUE(QFileInfo(file + QStringLiteral(".illisible")).isSymLink() == (c.kind == Case::Link));
        if (c.kind == Case::Link) {
            QFile target(elsewhere);
            ASSERT_TRUE(target.open(QIODevice::ReadOnly));
            EXPECT_EQ(target.readAll(), linked);
        }
    }
}

// A waiting answer whose storing fails again is set aside with its error line, so that it never
// blocks the channel's later downloads; while the database itself does not answer, it waits.
TEST_P(BookingRetrievalTest, WaitingAnswerThatStillFailsIsSetAsideUnlessTheDatabaseIsOutOfReach) {
    const QString folder = db->folder() + QStringLiteral("/Inbox");
    struct Case {
        const char *name;
        const char *table; // renamed away
        bool setAside;
    };
    // Renaming t_Sequence makes identifier generation fail, and that answer is set aside. Renaming
    // t_SejourInternet takes the bookings' table out of reach, and that answer stays waiting.
    const Case cases[] = {
        {"identifiers refused", "t_Sequence", true},
        {"the bookings' table out of reach", "t_SejourInternet", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        const QString file = BookingInbox(folder).put(AvailProId, answer({{.id = "R1"}}));
        // The table is renamed back right after the attempt, so the next case and the checks run
        // on a complete database.
        db->exec(QStringLiteral("alter table %1 rename to t_Aside").arg(QString::fromLatin1(c.table)));
        BookingRetrieval retrieval(store(), http, [this](const QString &line, LogKind) { log << line; });
        retrieval.setInbox(BookingInbox(folder));
        log.clear();
        QString failure;
        try {
            retrieval.storeWaitingAnswers(AvailProId, 2, counters);
        } catch (const Error &e) {
            failure = e.message();
        }
        db->exec(QStringLiteral("alter table t_Aside rename to %1").arg(QString::fromLatin1(c.table)));
        const QString aside =
            QStringLiteral("réponse GetBooking en attente en échec, mise de côté (%1.illisible) : ")
                .arg(file);
        EXPECT_FALSE(failure.isEmpty());
        EXPECT_EQ(failure.startsWith(aside), c.setAside) << failure.toStdString();
        EXPECT_EQ(log.filter(QStringLiteral("mise de côté")).size(), c.setAside ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(file + QStringLiteral(".illisible")), c.setAside);
        // The answer stays listed as waiting only when the bookings' table was out of reach.
        EXPECT_EQ(BookingInbox(folder).waiting(AvailProId), c.setAside ? QStringList() : QStringList{file});
    }
}

// Channels without acknowledgements serve a booking's whole history at every download: the rows
// are its versions, each stored and counted once, and a version the hotel application has taken
// in (its rows made inactive) stays so.
TEST_P(BookingRetrievalTest, HistoryServedThreeTimesStoresEachVersionOnce) {
    useLedger = true;
    struct Case {
        const char *reference;
        QList<B> history;
        QList<Row> rows;
        Counters counted;
    };
    // X-1 is created then cancelled: both rows end inactive. Y-1 is created then modified twice:
    // each Modify is stored as a "Create" superseding the previous one, so only the last stays
    // active, counted {1, 2, 0}.
    const Case cases[] = {
        {"X-1",
         {{.id = "X-1", .modified = "2024-05-01T10:00:00"},
          {.id = "X-1", .action = "Cancel", .modified = "2024-05-02T10:00:00"}},
         {{"Create", false}, {"Cancel", false}},
         {1, 0, 1}},
        {"Y-1",
         {{.id = "Y-1", .modified = "2024-05-01T10:00:00"},
          {.id = "Y-1", .action = "Modify", .total = "110.00", .modified = "2024-05-02T10:00:00"},
          {.id = "Y-1", .action = "Modify", .total = "120.00", .modified = "2024-05-03T10:00:00"}},
         {{"Create", false}, {"Create", false}, {"Create", true}},
         {1, 2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference);
        const QString reference = QString::fromLatin1(c.reference);
        counters = {};
        log.clear();
        // The same history is served three times; the second and third serves must store nothing
        // new.
        for (int serve = 0; serve < 3; ++serve)
            get(answer(c.history));
        EXPECT_EQ(rows(reference), c.rows);
        EXPECT_EQ(counters, c.counted);
        // Each version is said as already received once per repeat serve, so twice the history's
        // length.
        EXPECT_EQ(log.filter(QStringLiteral("déjà reçue")).size(), 2 * c.history.size());

        // Taken in by the hotel application: served again, it stays taken in.
        db->exec(QStringLiteral("update t_SejourInternet set bolActifSejourInternet = 0 "
                                "where txtReferenceSejourInternet = '%1'")
                     .arg(reference));
        get(answer(c.history));
        QList<Row> takenIn = c.rows;
        for (Row &row : takenIn)
            row.active = false;
        // Serving the history again reactivates nothing and counts nothing.
        EXPECT_EQ(rows(reference), takenIn);
        EXPECT_EQ(counters, c.counted);
    }
}

// A version older than the newest one on record is stored inactive, touching nothing, and said;
// with SkipKnownVersions=0 every copy is stored as it comes, the last one active.
TEST_P(BookingRetrievalTest, LateVersionIsStoredInactiveWithItsLine) {
    struct Case {
        const char *name;
        bool skipKnownVersions;
        QList<B> first;
        B late;
        QList<Row> rows;
        Counters counted; // both downloads
        QStringList lines;
    };
    // An older Modify after a newer one is stored inactive after the others. A Create after a
    // Modify or a Cancel is stored inactive. A Create dated exactly as the Cancel gets its own
    // "reçue après son annulation" line. With skipping off, the late copy of the Create is stored
    // as a new active "Create" and counted again.
    const Case cases[] = {
        {"an older Modify after a newer one",
         true,
         {{.id = "R1", .modified = "2024-05-01T10:00:00"},
          {.id = "R1", .action = "Modify", .total = "130.00", .modified = "2024-05-01T12:00:00"}},
         {.id = "R1", .action = "Modify", .total = "110.00", .modified = "2024-05-01T11:00:00"},
         {{"Create", false}, {"Create", true}, {"Modify", false}},
         {1, 1, 0},
         {"AVAILPRO : réservation R1 : version du 01/05/2024 11:00:00 antérieure à celle enregistrée "
          "(01/05/2024 12:00:00), conservée inactive."}},
        {"the Create after the Modify",
         true,
         {{.id = "R1", .action = "Modify", .modified = "2024-05-01T12:00:00"}},
         {.id = "R1", .modified = "2024-05-01T10:00:00"},
         {{"Modify", true}, {"Create", false}},
         {0, 1, 0},
         {"AVAILPRO : réservation R1 : version du 01/05/2024 10:00:00 antérieure à celle enregistrée "
          "(01/05/2024 12:00:00), conservée inactive."}},
        {"a late Create after the Cancel",
         true,
         {{.id = "R1", .action = "Cancel", .modified = "2024-05-02T09:00:00"}},
         {.id = "R1", .modified = "2024-05-01T10:00:00"},
         {{"Cancel", true}, {"Create", false}},
         {0, 0, 1},
         {"AVAILPRO : réservation R1 : version du 01/05/2024 10:00:00 antérieure à celle enregistrée "
          "(02/05/2024 09:00:00), conservée inactive."}},
        {"a Create dated as the Cancel",
         true,
         {{.id = "R1", .modified = "2024-05-01T10:00:00"},
          {.id = "R1", .action = "Cancel", .modified = "2024-05-02T09:00:00"}},
         {.id = "R1", .total = "90.00", .modified = "2024-05-02T09:00:00"},
         {{"Create", false}, {"Cancel", false}, {"Create", false}},
         {1, 0, 1},
         {"AVAILPRO : réservation R1 : création du 02/05/2024 09:00:00 reçue après son annulation "
          "(02/05/2024 09:00:00), conservée inactive."}},
        {"every copy stored",
         false,
         {{.id = "R1", .modified = "2024-05-01T10:00:00"},
          {.id = "R1", .action = "Modify", .total = "130.00", .modified = "2024-05-01T12:00:00"}},
         {.id = "R1", .modified = "2024-05-01T10:00:00"},
         {{"Create", false}, {"Create", false}, {"Create", true}},
         {2, 1, 0},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->exec(QStringLiteral("delete from t_SejourInternet"));
        skipKnownVersions = c.skipKnownVersions;
        counters = {};
        get(answer(c.first));
        log.clear();
        get(answer({c.late}));
        EXPECT_EQ(rows("R1"), c.rows);
        EXPECT_EQ(counters, c.counted);
        EXPECT_EQ(log.filter(QStringLiteral("conservée inactive")), c.lines);
    }
}

// A service and a cron run on one folder each hold their own batch of identifiers: the newer
// version may have the smaller one. Each version is stored once all the same, the newest active.
TEST_P(BookingRetrievalTest, TwoProgramsWithTheirOwnIdentifiersStoreEachVersionOnce) {
    // Calendar rows for the identifier packets of two modules, as the SQLite comments above
    // describe.
    for (int day = 0; day < 20; ++day)
        db->exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('%1 00:00:00')")
                     .arg(QDate(2024, 1, 1).addDays(day).toString(Qt::ISODate)));
    // Opens the fixture's module first, before the service and cron modules are opened.
    module();
    // The service reserves its batch first, the cron run the next one.
    std::unique_ptr<TdtmDatabase> service = db->openModule();
    std::unique_ptr<TdtmDatabase> cron = db->openModule();
    service->setIdGenPacketSize(10);
    cron->setIdGenPacketSize(10);
    // Each module reserves its packet on its first NewId. The service reserves first, so all its
    // identifiers are smaller than the cron run's.
    const qint64 serviceFirst = service->NewId();
    const qint64 cronFirst = cron->NewId();
    ASSERT_LT(serviceFirst, cronFirst);
    const auto serve = [&](TdtmDatabase &program, const QList<B> &bookings) {
        simulator.setResponse(path, reply(200, answer(bookings)));
        BookingRetrieval retrieval(program, http, [this](const QString &line, LogKind) { log << line; });
        retrieval.GetBookings(AvailProId, settings, false, 2, counters);
    };
    const B create{.id = "R1", .modified = "2024-05-01T10:00:00"};
    const B modify{.id = "R1", .action = "Modify", .total = "120.00", .modified = "2024-05-02T10:00:00"};
    const B cancel{.id = "R1", .action = "Cancel", .modified = "2024-05-03T10:00:00"};
    serve(*cron, {create});
    serve(*service, {create, modify});
    serve(*cron, {create, modify});
    // The service's Modify, stored as "Create" with the smaller identifier, is active, and the
    // cron's earlier Create is now inactive.
    EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}, {"Create", false}}));
    serve(*service, {create, modify, cancel});
    serve(*cron, {create, modify, cancel});
    // The service serves the Cancel alone; it is already on record from the earlier serves, so
    // nothing new is stored.
    serve(*service, {cancel});
    // In identifier order: the service's Modify (stored as Create) and Cancel, the cron's Create.
    EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", false}, {"Cancel", false}, {"Create", false}}));
    // Across all six serves, R1's Create, Modify and Cancel are each counted once.
    EXPECT_EQ(counters, (Counters{1, 1, 1}));
}

// The purge deletes the rows of a booking taken in long ago; the ledger still knows its versions
// for 400 days after they were last served.
TEST_P(BookingRetrievalTest, BookingPurgedByAgeIsNotStoredAgain) {
    useLedger = true;
    const QDateTime served(QDate(2024, 9, 1), QTime(12, 0));
    // Fixes the clock at the moment of serving, so the ledger's 400 days can be stepped through
    // below.
    setClockForTesting([&served] { return served; });
    const QList<B> history{{.id = "R1", .modified = "2024-05-01T10:00:00"},
                           {.id = "R1", .action = "Cancel", .modified = "2024-05-02T10:00:00"}};
    get(answer(history));
    // With a 90-day age, the purge deletes both of R1's rows.
    EXPECT_EQ(BookingStore(module()).PurgeSejourInternet(90), 2);

    struct Case {
        int daysLater; // since the versions were last served
        int rows;
        Counters counted;
    };
    // Cumulative days: at 0 and at 399 the ledger still knows R1's versions, so nothing is stored.
    // After 401 more days since they were last served (at 399), they are forgotten, and the Create
    // and Cancel are stored again.
    const Case cases[] = {{0, 0, {}}, {399, 0, {}}, {399 + 401, 2, {1, 0, 1}}};
    QDateTime now = served;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.daysLater);
        now = now.addDays(c.daysLater);
        setClockForTesting([now] { return now; });
        counters = {};
        get(answer({{.id = "R0", .modified = now.toString(Qt::ISODate)}})); // forgets the old entries
        get(answer(history));
        EXPECT_EQ(rows("R1").size(), c.rows);
        EXPECT_EQ(counters, (Counters{1 + c.counted.created, 0, c.counted.cancelled}));
    }
    setClockForTesting({});
}

// A booking the database refuses, for a value longer than its column or a rule of its own, is
// refused alone: the versions before and after it are stored, the next download goes on.
TEST_P(BookingRetrievalTest, BookingTheDatabaseRefusesIsRefusedAlone) {
    refuseInternetStaysFromPartnerRefused(*db);
    // 256 characters exceed the 255-character columns; 255 fits.
    const QString longText(256, QLatin1Char('x'));
    const QString fits(255, QLatin1Char('x'));
    struct Case {
        const char *name;
        B bad;
        QString reason; // empty: the database's own text
    };
    // The first three cases are caught by the retrieval's length check, which names the column.
    // The fourth fails on the database rule, and the refusal carries the database's own text.
    const Case cases[] = {
        {"a partner longer than its column",
         {.id = "R0", .action = "Modify", .origin = longText},
         "la valeur de txtNomPartenaireSejourInternet dépasse 255 caractères."},
        {"a customer longer than its column",
         {.id = "R0",
          .action = "Modify",
          .inner = QStringLiteral(R"(<customer firstName="%1" lastName="Martin"/>)").arg(fits)},
         "la valeur de txtNomSejourInternet dépasse 255 caractères."},
        {"an action longer than its column",
         {.id = "R0", .action = longText},
         "la valeur de txtActionSejourInternet dépasse 255 caractères."},
        {"a rule of the hotel database", {.id = "R0", .action = "Modify", .origin = "REFUSED"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->exec(QStringLiteral("delete from t_SejourInternet"));
        insertRow("R0", "Create", true);
        log.clear();
        counters = {};
        const QString failure = failureOf(answer({{.id = "R1"}, c.bad, {.id = "R2"}}));
        EXPECT_TRUE(failure.startsWith(QStringLiteral("Réservation R0 refusée : ") + c.reason))
            << failure.toStdString();
        EXPECT_GT(failure.size(), QStringLiteral("Réservation R0 refusée : ").size());
        // The log line is the refusal message with its first letter in lowercase, after the
        // channel.
        EXPECT_EQ(log.filter(QStringLiteral("refusée")),
                  QStringList{AvailProId + QStringLiteral(" : r") + failure.mid(1)});
        EXPECT_EQ(rows("R0"), (QList<Row>{{"Create", true}}));
        EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}}));
        EXPECT_EQ(rows("R2"), (QList<Row>{{"Create", true}}));
        EXPECT_EQ(counters, (Counters{2, 0, 0}));
        // The refused booking leaves the transaction level at 1, so the next download below can
        // store R3.
        EXPECT_EQ(dtmDatabase().TransactionLevel(), 1);

        get(answer({{.id = "R3"}}));
        EXPECT_EQ(rows("R3"), (QList<Row>{{"Create", true}}));
    }
    // A reference of the column's size fits.
    get(answer({{.id = fits}}));
    EXPECT_EQ(rows(fits), (QList<Row>{{"Create", true}}));
}

// A ledger that cannot be opened is said once per answer and stands in nobody's way: the rows
// still recognise the versions they hold.
TEST_P(BookingRetrievalTest, UnusableLedgerIsSaidOnceAndTheBookingsAreStored) {
    useLedger = true;
    // A folder at the ledger's path makes the ledger impossible to open.
    ASSERT_TRUE(QDir().mkpath(ledgerFile())); // a folder where the file should be
    const QByteArray history = answer({{.id = "R1"}, {.id = "R2"}});
    get(history);
    get(history);
    EXPECT_EQ(rows("R1"), (QList<Row>{{"Create", true}}));
    EXPECT_EQ(rows("R2"), (QList<Row>{{"Create", true}}));
    EXPECT_EQ(counters, (Counters{2, 0, 0}));
    const QString warning =
        AvailProId + QStringLiteral(" : registre des versions reçues inutilisable (%1) : ").arg(ledgerFile());
    QStringList warnings = log.filter(QStringLiteral("registre des versions"));
    // Two answers, one warning each; the warning carries a reason after the path.
    ASSERT_EQ(warnings.size(), 2); // one per answer
    EXPECT_TRUE(warnings.first().startsWith(warning)) << warnings.first().toStdString();
    EXPECT_GT(warnings.first().size(), warning.size());
    // Without the ledger, the second answer's two versions are still recognised from the stored
    // rows.
    EXPECT_EQ(log.filter(QStringLiteral("déjà reçue")).size(), 2);
}

// Runs every test of the fixture once per engine from allEngines(), named by engineTestName.
INSTANTIATE_TEST_SUITE_P(Engines, BookingRetrievalTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace
