/*
 * Tests of the availability upload against a simulated channel, run once for each database engine.
 * SetUp fixes the clock at 10 March 2024 10:00, points the data folder at the test database's
 * folder and fills the calendar. It also builds settings that aim at the simulator and opens the
 * upload on the module, with a logger that collects lines in `log`. Each test adds rooms, scripts
 * the simulator's answer and calls `run`. It then checks the raised error, the logged lines, the
 * body received by the simulator and the fields of `state`. TearDown undoes the clock and
 * environment changes only when SetUp got past the skip check.
 */
#include "channels/AvailabilityUpload.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "common/PasswordCipher.h"
#include "common/XmlDocument.h"
#include "support/TestDatabase.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace velmora;
using namespace velmora::test;
using velmora::sim::ChannelSimulator;
using velmora::sim::SimulatedResponse;

namespace {

// Expected log lines for AvailPro with `run`'s defaults: 2 days and type 1.
const QString StartLine =
    QStringLiteral("AVAILPRO : début de mise à jour des disponibilités sur 2 jour(s) avec type 1.");
const QString SendLine = QStringLiteral("AVAILPRO : envoi des disponibilités en cours...");
const QString EndLine =
    QStringLiteral("AVAILPRO : fin de mise à jour des disponibilités sur 2 jour(s) avec type 1.");

// Builds a simulated reply with the given body and HTTP status, 200 unless told otherwise.
SimulatedResponse answer(const QByteArray &body, int status = 200) {
    SimulatedResponse response;
    response.status = status;
    response.body = body;
    return response;
}

// One room of type DBL, free on 10 and 11 March 2024; "today" is the 10th.
class InventoryExchangeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skipped engine returns before `prepared` is set, so TearDown restores nothing that was
        // never changed.
        if (IsSkipped())
            return;
        prepared = true;
        setClockForTesting([] { return QDateTime(QDate(2024, 3, 10), QTime(10, 0)); });
        // The previous variable is kept so TearDown can put it back, or unset it if there was
        // none.
        hadDataDir = qEnvironmentVariableIsSet("VELMORA_DATA_DIR");
        savedDataDir = qgetenv("VELMORA_DATA_DIR");
        qputenv("VELMORA_DATA_DIR", db->folder().toUtf8());
        // The data folder is reset after every change of the variable, here and in TearDown, so
        // later lookups follow its current value.
        resetDataFolderForTesting();
        // 10, 11 and 12 March exist. With today the 10th and 2 days, an upload covers the 10th and
        // the 11th.
        for (const char *day : {"10", "11", "12"})
            db->exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('2024-03-%1 00:00:00')")
                         .arg(QLatin1String(day)));
        settings.userName = "user";
        // The setting holds the enciphered form. The body checked in
        // NoRowsSendOneRoomWithAnEmptyId carries "secret" in clear, so the upload deciphers it
        // before sending.
        settings.password = encipherPassword("secret", ChannelPasswordKey);
        settings.hotelId = "H1";
        settings.updateInventoryUrl = simulator.url(path);
        // Built here rather than at construction because the module is only open after the base
        // SetUp. The logger keeps the text and ignores the kind.
        upload.emplace(module(), http, [this](const QString &line, LogKind) { log << line; });
    }
    void TearDown() override {
        if (prepared) {
            // An empty function gives the clock back its normal source.
            setClockForTesting({});
            if (hadDataDir)
                qputenv("VELMORA_DATA_DIR", savedDataDir);
            else
                qunsetenv("VELMORA_DATA_DIR");
            resetDataFolderForTesting();
        }
        EngineTest::TearDown();
    }

    // Ids run 1, 2, … per test. Single quotes are doubled to keep the SQL literal intact. The
    // validity span 2020–2030 covers every tested day.
    void addRoom(const QString &type) {
        db->exec(QStringLiteral(
                     "insert into t_Chambre (IdChambre, txtType1Chambre, dtDebutValiditeChambre, "
                     "dtFinValiditeChambre) values (%1, '%2', '2020-01-01 00:00:00', '2030-01-01 00:00:00')")
                     .arg(++roomCount)
                     .arg(QString(type).replace(QLatin1Char('\''), QLatin1String("''"))));
    }
    // The log is cleared first, so each check sees only this run's lines. The trailing 1 is the
    // type that appears as "type 1" in the log and as `roomTypeIndex` 1.
    void run(bool simulation = false, int dayCount = 2, const QString &channel = AvailProId) {
        log.clear();
        upload->UpdateAvailability(channel, settings, state, simulation, true, dayCount, 1);
    }
    // The message of the Error that `run` raises (empty and a failure when none is raised).
    QString errorOf(const std::function<void()> &action) {
        // Only `Error` is caught. Any other exception leaves the test.
        try {
            action();
        } catch (const Error &error) {
            return error.message();
        }
        ADD_FAILURE() << "no error raised";
        return {};
    }
    // Body of the newest request received on `path`, or empty when nothing was sent.
    QByteArray lastBody() {
        const auto requests = simulator.requests(path);
        return requests.isEmpty() ? QByteArray() : requests.last().body;
    }

    // Declared before `simulator`, but it comes from a static function and needs no simulator
    // instance.
    const QString path = ChannelSimulator::updateInventoryPath(AvailProId);
    ChannelSimulator simulator;
    ChannelSettings settings;
    ChannelUploadState state;
    QStringList log;
    HttpClient http;
    std::optional<AvailabilityUpload> upload; // on the module, once it is open
    int roomCount = 0;
    // Set only once SetUp passes the skip check. TearDown uses it to decide whether to restore
    // anything.
    bool prepared = false;
    bool hadDataDir = false;
    QByteArray savedDataDir;
};

TEST_P(InventoryExchangeTest, FailuresThenWarningsAreLoggedAndTheFirstFailureIsRaised) {
    // The answer mixes a success with failures and a warning. Failure F1 comes before warning W1,
    // which comes before failure F2.
    addRoom("DBL");
    simulator.setResponse(
        path, answer("<message><success>ok</success>"
                     "<failure type=\"F1\" message=\"date refusée\"><comment>c1</comment></failure>"
                     "<warning type=\"W1\" message=\"m3\"><comment>c3</comment></warning>"
                     "<failure type=\"F2\" message=\"m2\"><comment>c2</comment></failure>"
                     "</message>"));
    // With several failures, the first one in the answer gives the raised message.
    EXPECT_EQ(errorOf([&] { run(); }), "date refusée");
    // All failures are logged before any warning, each as "type,message,comment", whatever their
    // order in the answer.
    EXPECT_EQ(log, QStringList({StartLine, SendLine, "AVAILPRO : error : F1,date refusée,c1",
                                "AVAILPRO : error : F2,m2,c2", "AVAILPRO : warning : W1,m3,c3"}));
    // A failed upload opens no snapshot and leaves the last type index at 0.
    EXPECT_FALSE(state.snapshot.isOpen());
    EXPECT_EQ(state.lastUploadTypeIndex, 0);
}

TEST_P(InventoryExchangeTest, WarningsAloneEndInSuccess) {
    addRoom("DBL");
    simulator.setResponse(
        path, answer("<message><warning type=\"W1\" message=\"m1\"><comment>c1</comment></warning>"
                     "<warning type=\"W2\" message=\"m2\"/></message>"));
    run();
    EXPECT_EQ(
        log, QStringList({StartLine, SendLine, "AVAILPRO : warning : W1,m1,c1", "AVAILPRO : warning : W2,m2,",
                          "AVAILPRO : 2 disponibilité(s) mise(s) à jour avec succès.", EndLine}));
    EXPECT_TRUE(state.snapshot.isOpen());
    // The snapshot records what the channel now holds: 1 free DBL on the 11th.
    EXPECT_EQ(state.snapshot.find("DBL", QDate(2024, 3, 11)), 1);
}

TEST_P(InventoryExchangeTest, NoRowsSendOneRoomWithAnEmptyId) {
    // No room rows. The body still carries one `room` element with an empty id and no inventory.
    run();
    EXPECT_EQ(lastBody(), "<message><authentication login=\"user\" password=\"secret\"/>"
                          "<inventoryUpdate hotelId=\"H1\"><room id=\"\"/></inventoryUpdate></message>");
    // Index 2 follows the start and send lines. The count is 0 because no availability was sent.
    EXPECT_EQ(log.at(2), "AVAILPRO : 0 disponibilité(s) mise(s) à jour avec succès.");
}

TEST_P(InventoryExchangeTest, MarkupCharactersAreEscapedAndTheBodyIsUtf8) {
    // The type holds é, &, < and ". It checks escaping in the room id and UTF-8 encoding of é as
    // C3 A9.
    addRoom("Sé&<\"");
    settings.userName = "hôtel";
    settings.password = encipherPassword("p&<\"w", ChannelPasswordKey);
    // One day only, so the body holds the single 10 March availability.
    run(false, 1);
    EXPECT_EQ(lastBody(), "<message><authentication login=\"h\xC3\xB4tel\" password=\"p&amp;&lt;&quot;w\"/>"
                          "<inventoryUpdate hotelId=\"H1\"><room id=\"S\xC3\xA9&amp;&lt;&quot;\"><inventory>"
                          "<availability date=\"2024-03-10\" quantity=\"1\"/></inventory></room>"
                          "</inventoryUpdate></message>");
}

// A reference such as &#1; is not well formed in XML 1.0: a channel would refuse the document or
// read it wrongly, so nothing leaves and the reason names the value.
TEST_P(InventoryExchangeTest, ControlCharactersInATypeOrThePasswordAreRefusedBeforeSending) {
    // Each case puts one forbidden code point in the type or the password. U+FFFF is outside the
    // XML 1.0 character range, just as the C0 controls other than tab, line feed and carriage
    // return are.
    const struct {
        const char *name;
        QString type;
        QString password;
        QString message;
    } cases[] = {
        {"type", QStringLiteral("DB\u0001L"), "secret",
         QStringLiteral("Le type de chambre « DB\\x01L » contient un caractère interdit en XML (U+0001) : "
                        "rien n'est envoyé.")},
        {"password", "DBL", QStringLiteral("se\u001Bcret"),
         QStringLiteral(
             "Le mot de passe contient un caractère interdit en XML (U+001B) : rien n'est envoyé.")},
        {"password with U+FFFF", "DBL", QStringLiteral("se\uFFFFcret"),
         QStringLiteral(
             "Le mot de passe contient un caractère interdit en XML (U+FFFF) : rien n'est envoyé.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rooms of the previous case are removed, so only this case's type is read.
        db->exec(QStringLiteral("delete from t_Chambre"));
        addRoom(c.type);
        settings.password = encipherPassword(c.password, ChannelPasswordKey);
        EXPECT_EQ(errorOf([&] { run(); }), c.message);
        // Called without a path, it lists every request. An empty list means nothing left.
        EXPECT_TRUE(simulator.requests().isEmpty());
        EXPECT_FALSE(state.snapshot.isOpen());
    }
    // Tab, line feed and carriage return are admitted, escaped by the writer.
    settings.password = encipherPassword(QStringLiteral("a\tb"), ChannelPasswordKey);
    // In an attribute, a literal tab would be normalised to a space on parsing. Reading back
    // "a\tb" shows it was written as a character reference.
    run();
    const pugi::xml_document sent = parseXml(lastBody());
    EXPECT_EQ(attributeText(sent.document_element().child("authentication"), "password"),
              QStringLiteral("a\tb"));
}

// A channel's words reach the log, standard output and the counter report: a line break must
// not forge a line there, and a huge message must not fill the log.
TEST_P(InventoryExchangeTest, ChannelMessagesAreLoggedEscapedAndCut) {
    addRoom("DBL");
    // &#10; becomes a line feed when the answer is parsed. The rest imitates a timestamped success
    // line, which must stay on the same logged line.
    const QByteArray forged =
        "x&#10;0312 10:00:00 AVAILPRO : 2 disponibilit\xC3\xA9(s) mise(s) \xC3\xA0 jour avec "
        "succ\xC3\xA8s.";
    // 10 MiB of 'm', used both as a comment and as a warning message.
    const QByteArray huge(10 * 1024 * 1024, 'm');
    simulator.setResponse(path,
                          answer("<message><failure type=\"F\" message=\"" + forged + "\"><comment>" + huge +
                                 "</comment></failure>"
                                 "<warning type=\"W&#13;\" message=\"" +
                                 huge + "\"/></message>"));
    const QString shownForged =
        QStringLiteral("x\\n0312 10:00:00 AVAILPRO : 2 disponibilité(s) mise(s) à jour avec succès.");
    // Long texts are cut to 1000 characters followed by " [...]".
    const QString shownHuge = QString(1000, QLatin1Char('m')) + QStringLiteral(" [...]");
    // The raised message is escaped like the log line but not cut, since it is short.
    EXPECT_EQ(errorOf([&] { run(); }), shownForged);
    // The line feed shows as \n and the warning type's &#13; shows as \r. The warning has no
    // comment, so its line ends with a comma.
    EXPECT_EQ(log, QStringList({StartLine, SendLine, "AVAILPRO : error : F," + shownForged + "," + shownHuge,
                                "AVAILPRO : warning : W\\r," + shownHuge + ","}));
}

// A reply in Latin-1 without declaration is not UTF-8: refused, the upload counts as failed.
TEST_P(InventoryExchangeTest, ReplyNotInItsEncodingIsRefused) {
    addRoom("DBL");
    // A body with no XML declaration is read as UTF-8, and E9 is not a valid UTF-8 byte in that
    // spot.
    simulator.setResponse(path, answer("<message><success>d\xE9j\xE0 fait</success></message>"));
    // Position 19 counts from 0: "<message>" and "<success>" take 18 bytes and "d" one more, so
    // the first bad byte is at index 19.
    EXPECT_EQ(errorOf([&] { run(); }),
              "Le document XML contient des octets invalides pour l'encodage UTF-8 (position 19).");
    EXPECT_FALSE(state.snapshot.isOpen());
}

// What the window's grid shows: every count the channel holds after an upload, also when an
// optimised upload sent none of them; nothing from an upload that failed.
TEST_P(InventoryExchangeTest, ObserverSeesWhatTheChannelHoldsAfterEachUploadThatWentThrough) {
    addRoom("DBL");
    // Two DBL rooms, so every day holds 2. That is the `held` list below.
    addRoom("DBL");
    QList<SentAvailability> seen;
    upload->setSentObserver([&seen](const SentAvailability &sent) { seen << sent; });
    // These rows are expected after every upload that went through, including one that sent
    // nothing.
    const QList<AvailabilityRow> held{{QDate(2024, 3, 10), "DBL", 2}, {QDate(2024, 3, 11), "DBL", 2}};

    // The cases run in this order on the same fixture and `state`. The second upload finds the
    // first upload's snapshot and so sends no count.
    const struct {
        const char *name;
        bool simulation;
        bool fails;
        // -1 is never compared. A failing upload must produce no observation at all.
        int sentCount; // -1: not seen
    } uploads[] = {
        {"first upload", false, false, 2},
        {"optimised, nothing changed", false, false, 0},
        {"refused by the channel", false, true, -1},
        {"simulation", true, false, 2},
    };
    for (const auto &u : uploads) {
        SCOPED_TRACE(u.name);
        seen.clear();
        if (u.fails) {
            // A 500 answer makes the upload fail, and the observer must stay silent.
            simulator.queueResponses(path, {answer("<message/>", 500)});
            errorOf([&] { run(u.simulation); });
            EXPECT_TRUE(seen.isEmpty());
            continue;
        }
        run(u.simulation);
        // Exactly one observation for each upload that went through.
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen.first().channel, AvailProId);
        EXPECT_EQ(seen.first().at, QDateTime(QDate(2024, 3, 10), QTime(10, 0)));
        EXPECT_EQ(seen.first().simulation, u.simulation);
        EXPECT_EQ(seen.first().roomTypeIndex, 1);
        // 2 on the first upload, 0 when nothing changed, and 2 again in simulation.
        EXPECT_EQ(seen.first().sentCount, u.sentCount);
        EXPECT_EQ(seen.first().rows, held);
        EXPECT_TRUE(seen.first().heldBack.isEmpty());
    }
}

TEST_P(InventoryExchangeTest, TransportFailuresRaiseAndLeaveTheLastUploadUnchanged) {
    addRoom("DBL");
    QString refusedUrl;
    {
        ChannelSimulator closed;
        refusedUrl = closed.url(path);
    }
    // `expectedInMessage` is empty where any non-empty message will do, because every string
    // contains the empty one.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString expectedInMessage;
    };
    const Case cases[] = {
        {"HTTP 500", [&] { simulator.setResponse(path, answer("<message/>", 500)); }, "500"},
        {"connection refused", [&] { settings.updateInventoryUrl = refusedUrl; }, ""},
        {"answer not XML", [&] { simulator.setResponse(path, answer("Service en maintenance")); }, ""},
        {"answer of another root", [&] { simulator.setResponse(path, answer("<html><body/></html>")); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the live simulator, because the "connection refused" case points
        // the URL elsewhere.
        settings.updateInventoryUrl = simulator.url(path);
        c.arrange();
        const QString message = errorOf([&] { run(); });
        EXPECT_FALSE(message.trimmed().isEmpty());
        EXPECT_TRUE(message.contains(c.expectedInMessage)) << message.toStdString();
        // Transport and parse failures log nothing past the send line: no channel message and no
        // end line.
        EXPECT_EQ(log, QStringList({StartLine, SendLine}));
        EXPECT_FALSE(state.snapshot.isOpen());
        // The date of the last upload stays invalid, as it was before the first one.
        EXPECT_FALSE(state.LastUploadDate.isValid());
    }
}

TEST_P(InventoryExchangeTest, SettingsAreCheckedAfterTheStatementAndTheUrlEvenInSimulation) {
    addRoom("DBL");
    // Each case starts from this complete copy, so one case's change does not carry into the next.
    const ChannelSettings complete = settings;
    struct Case {
        const char *name;
        std::function<void(ChannelSettings &)> change;
        bool simulation;
        QString expected;
    };
    const QString credentials = QStringLiteral("utilisateur et/ou mot de passe non défini(s).");
    const QString hotel = QStringLiteral("identifiant Hotel non défini.");
    const QString url = QStringLiteral("URL UpdateInventory non définie.");
    // The checks run in order: user and password, then hotel, then URL. With two settings missing,
    // the earlier check's message wins, as in "no password, no hotel".
    const Case cases[] = {
        {"no user", [](ChannelSettings &s) { s.userName.clear(); }, false, credentials},
        {"no password, no hotel",
         [](ChannelSettings &s) {
             s.password.clear();
             s.hotelId.clear();
         },
         false, credentials},
        {"no hotel, no URL",
         [](ChannelSettings &s) {
             s.hotelId.clear();
             s.updateInventoryUrl.clear();
         },
         false, hotel},
        {"no URL", [](ChannelSettings &s) { s.updateInventoryUrl.clear(); }, false, url},
        {"no URL in a simulation", [](ChannelSettings &s) { s.updateInventoryUrl.clear(); }, true, url},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings = complete;
        c.change(settings);
        EXPECT_EQ(errorOf([&] { run(c.simulation); }), c.expected);
        // Only the start line is logged before the settings are refused.
        EXPECT_EQ(log.size(), 1);
    }
    EXPECT_TRUE(simulator.requests().isEmpty());
    // No simulation file is written either, since the refusal comes before the request is built.
    EXPECT_FALSE(QFile::exists(GetDataFileName("UpdateInventory_AVAILPRO.xml")));

    // A database fault comes before a missing setting.
    db->exec("drop table t_Resa");
    settings.userName.clear();
    const QString message = errorOf([&] { run(); });
    EXPECT_NE(message, credentials);
    EXPECT_TRUE(message.contains(QLatin1String("t_resa"), Qt::CaseInsensitive)) << message.toStdString();
}

TEST_P(InventoryExchangeTest, SimulationWritesTheRequestWithoutThePasswordAndReplacesTheFile) {
    addRoom("DBL");
    // ChamonixResa in simulation: start and end lines marked "(simulation)", with no send line and
    // nothing sent.
    run(true, 2, ChamonixResaId);
    EXPECT_EQ(
        log,
        QStringList({
            "CHAMONIX-RESA : début de mise à jour des disponibilités sur 2 jour(s) avec type 1 (simulation).",
            "CHAMONIX-RESA : fin de mise à jour des disponibilités sur 2 jour(s) avec type 1 (simulation).",
        }));
    // The request goes to the data folder, named after the channel.
    const QString fileName = db->folder() + "/UpdateInventory_CHAMONIX-RESA.xml";
    // Reads the written request and checks that neither the clear password nor its enciphered form
    // appears. Returns the number of availability elements.
    const auto availabilities = [&] {
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_FALSE(text.contains("secret"));
        EXPECT_FALSE(text.contains(settings.password.toUtf8()));
        const pugi::xml_document document = parseXml(text);
        const pugi::xml_node message = requireRoot(document, "message");
        EXPECT_EQ(attributeText(message.child("authentication"), "login"), "user");
        // The password attribute is masked with asterisks.
        EXPECT_EQ(attributeText(message.child("authentication"), "password"), "********");
        return message.select_nodes("//availability").size();
    };
    EXPECT_EQ(availabilities(), 2u);

    // A second run with 1 day replaces the file. The count becomes 1, not the 2 + 1 an appended
    // file would hold.
    run(true, 1, ChamonixResaId);
    EXPECT_EQ(availabilities(), 1u);
    EXPECT_TRUE(simulator.requests().isEmpty());
    EXPECT_FALSE(state.snapshot.isOpen());
}

// One instance per engine listed by `allEngines`, named by `engineTestName`.
INSTANTIATE_TEST_SUITE_P(Engines, InventoryExchangeTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace
