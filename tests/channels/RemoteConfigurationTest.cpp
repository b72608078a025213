/*
 * Tests the download of a configuration document from a simulated server and its merge into two
 * channels' settings, plus the server address check and INI reading of the installation identity.
 * Each fixture test gets a fresh simulator, and its identity points at that simulator's base
 * address. runWith sets the simulator's answer on the configuration path. run then builds a new
 * client and RemoteConfiguration whose log lines go to the fixture's list. updateWith hands both
 * channels' settings to update and copies the results back into the fixture fields the tests
 * compare.
 */
#include "channels/RemoteConfiguration.h"
#include "channels/InstallationIdentity.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "common/IniFile.h"
#include "support/Lines.h"
#include "support/TestApplication.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QStringList>
#include <QTcpServer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;
using sim::ChannelSimulator;
using sim::SimulatedResponse;

namespace {

using velmora::test::text;

// Prefix of every failure line; the failure cases check a line starts with it and carries more
// text after it.
const QString ErrorLine = QStringLiteral("Erreur lors de la mise à jour de la configuration : ");
// Logged when no configuration of the document matches, and the settings then stay as they were.
const QString NothingFound =
    QStringLiteral("Pas de mise à jour de la configuration : aucune configuration trouvée.");

// Compares all six fields, in the same order as the aggregate initialisers below, so a test can
// use EXPECT_TRUE(a == b).
bool operator==(const ChannelSettings &a, const ChannelSettings &b) {
    return a.activated == b.activated && a.userName == b.userName && a.password == b.password &&
           a.hotelId == b.hotelId && a.updateInventoryUrl == b.updateInventoryUrl &&
           a.getBookingUrl == b.getBookingUrl;
}

ChannelSettings filled(const QString &tag, bool activated) {
    return {activated,
            tag + "-user",
            "A1B2C3",
            tag + "-hotel",
            "https://" + tag + "/ui",
            "https://" + tag + "/gb"};
}

// A simulator answer; dropConnection is set only by the "connection dropped" case below.
SimulatedResponse answer(int status, const QByteArray &body, bool dropConnection = false) {
    SimulatedResponse response;
    response.status = status;
    response.body = body;
    response.dropConnection = dropConnection;
    return response;
}

// Wraps configurations in the declaration and the Velmora/Configurations root; the 39-byte
// declaration line and 25 bytes of root tags count in any byte position a parser error reports.
QByteArray document(const QByteArray &configurations) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Velmora><Configurations>" + configurations +
           "</Configurations></Velmora>";
}

class RemoteConfigurationTest : public ::testing::Test {
protected:
    // A new simulator per test, so answers and recorded requests never leak between tests.
    void SetUp() override {
        test::ensureApplication();
        simulator = std::make_unique<ChannelSimulator>();
        identity = {"C42", QStringLiteral("Hôtel du Lac"), simulator->baseUrl(),
                    InstallationIdentity::DefaultWebSite};
    }

    // Runs the update against the simulator answering `answer` for the configuration.
    void runWith(const SimulatedResponse &answer) {
        simulator->setResponse(ChannelSimulator::configPath(), answer);
        run();
    }
    void runWith(const QByteArray &body) { runWith(answer(200, body)); }
    void run() {
        HttpClient http;
        // A new client per run, so options a run changes cannot carry into the next.
        RemoteConfiguration configuration(http, [this](const QString &line, LogKind) { log << line; });
        updateWith(configuration);
    }
    // The update on the two channels' settings held by the fixture.
    void updateWith(RemoteConfiguration &configuration) {
        // update edits the map in place; reading both entries back lets tests check emptied or
        // changed settings through the fixture fields.
        RemoteConfiguration::ChannelSettingsMap channels{{ChamonixResaId, chamonix}, {AvailProId, availPro}};
        configuration.update(identity, "DB-1", channels);
        chamonix = channels.value(ChamonixResaId);
        availPro = channels.value(AvailProId);
    }

    std::unique_ptr<ChannelSimulator> simulator;
    InstallationIdentity identity;
    ChannelSettings chamonix = filled("cr", true);
    ChannelSettings availPro = filled("ap", true);
    QStringList log;
};

// Traced: DEFAULT sets the hotel and the inventory address. The own configuration's property
// without a database, and the one for DB-1, override DEFAULT. The DB-OTHER property, the wrongly
// cased key and the unknown key are ignored.
TEST_F(RemoteConfigurationTest, DefaultFirstThenOwnConfigurationFilteredByDatabase) {
    // The own configuration comes first in the document: DEFAULT is still applied before it.
    runWith(document(R"(
        <Configuration Id="C42" Owner="Hôtel du Lac"><Properties>
          <Property Key="AvailPro_UserName" DatabaseId="" Value="own-user"/>
          <Property Key="AvailPro_HotelId" DatabaseId="DB-OTHER" Value="other-database"/>
          <Property Key="AvailPro_Password" DatabaseId="DB-1" Value="0F1E2D"/>
          <Property Key="availpro_GetBookingURL" Value="https://wrong-case"/>
          <Property Key="AvailPro_Colour" Value="blue"/>
        </Properties></Configuration>
        <Configuration Id="DEFAULT"><Properties>
          <Property Key="AvailPro_Activated" Value="True"/>
          <Property Key="AvailPro_UserName" Value="default-user"/>
          <Property Key="AvailPro_HotelId" Value="default-hotel"/>
          <Property Key="AvailPro_UpdateInventoryURL" Value="https://ap.example/UpdateInventory"/>
          <Property Key="Chamonix-Resa_Activated" Value="True"/>
          <Property Key="Chamonix-Resa_GetBookingURL" Value="https://cr.example/GetBooking"/>
        </Properties></Configuration>)"));
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    // hotelId comes from DEFAULT because the own value is for DB-OTHER; getBookingUrl stays the
    // fixture's because "availpro_" does not match the key's case.
    const ChannelSettings expectedAvailPro{
        true, "own-user", "0F1E2D", "default-hotel", "https://ap.example/UpdateInventory", "https://ap/gb"};
    EXPECT_TRUE(availPro == expectedAvailPro);
    ChannelSettings expectedChamonix = filled("cr", true);
    expectedChamonix.getBookingUrl = "https://cr.example/GetBooking";
    // Only the GetBookingURL given by DEFAULT changes; the rest stays as filled.
    EXPECT_TRUE(chamonix == expectedChamonix);
}

// Lowercase "true" does not activate, so AvailPro counts as inactive and is emptied; Chamonix,
// inactive and not mentioned, is emptied as well.
TEST_F(RemoteConfigurationTest, ActivatedOnlyByExactTrueAndDeactivatedChannelsAreEmptied) {
    chamonix = filled("cr", false); // not mentioned by the server, and not active
    runWith(document(R"(<Configuration Id="C42"><Properties>
          <Property Key="AvailPro_Activated" Value="true"/>
        </Properties></Configuration>)"));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(availPro == ChannelSettings{});
    EXPECT_TRUE(chamonix == ChannelSettings{});
}

TEST_F(RemoteConfigurationTest, OnlyTheFirstDefaultIsApplied) {
    runWith(document(R"(
        <Configuration Id="DEFAULT"><Properties><Property Key="AvailPro_UserName" Value="first"/></Properties></Configuration>
        <Configuration Id="DEFAULT"><Properties>
          <Property Key="AvailPro_UserName" Value="second"/><Property Key="AvailPro_HotelId" Value="second"/>
        </Properties></Configuration>)"));
    // The second DEFAULT's hotel is never applied either, so the fixture's "ap-hotel" remains.
    EXPECT_EQ(availPro.userName, "first");
    EXPECT_EQ(availPro.hotelId, "ap-hotel");
}

TEST_F(RemoteConfigurationTest, NoMatchingConfigurationChangesNothing) {
    // Chamonix is left inactive: unchanged settings here prove nothing at all was applied.
    chamonix = filled("cr", false); // would be emptied if anything had been found
    runWith(document(R"(<Configuration Id="C43"><Properties>
          <Property Key="AvailPro_UserName" Value="someone-else"/></Properties></Configuration>)"));
    EXPECT_EQ(text(log), text(QStringList{NothingFound}));
    EXPECT_TRUE(chamonix == filled("cr", false));
    EXPECT_TRUE(availPro == filled("ap", true));
}

TEST_F(RemoteConfigurationTest, FailuresLeaveOneLineAndTheSettingsAsTheyWere) {
    // Well-formed up to a DEFAULT that would deactivate everything, then cut off.
    const QByteArray truncated = document(R"(<Configuration Id="DEFAULT"><Properties>
          <Property Key="AvailPro_Activated" Value="False"/><Property Key="Chamonix-Resa_Activated" Value="False"/>
        </Properties></Configuration>)")
                                     .chopped(12);
    // The simulator is destroyed at the end of the block, so this port gives a server address
    // nothing should listen on.
    quint16 closedPort = 0;
    {
        ChannelSimulator gone;
        closedPort = gone.port();
    }
    const struct {
        const char *name;
        SimulatedResponse answer;
        QString serverUrl;
        QString expected; // the whole line, or empty when only its start is known
    } cases[] = {
        {"server down", {}, QStringLiteral("http://127.0.0.1:%1").arg(closedPort), {}},
        {"HTTP 500", answer(500, "boom"), {}, ErrorLine + "HTTP/1.1 500 Internal Server Error"},
        {"malformed", answer(200, truncated), {}, {}},
        {"wrong root", answer(200, "<Configurations/>"), {}, {}},
        {"connection dropped", answer(200, {}, true), {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        chamonix = filled("cr", true);
        availPro = filled("ap", true);
        // An empty serverUrl in a case means the live simulator.
        identity.serverUrl = c.serverUrl.isEmpty() ? simulator->baseUrl() : c.serverUrl;
        runWith(c.answer);
        // One failure gives exactly one line; the whole line is compared only where it is fully
        // known.
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].startsWith(ErrorLine)) << log[0].toStdString();
        EXPECT_GT(log[0].size(), ErrorLine.size());
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(log[0], c.expected);
        }
        // Both settings are reset before each case; the truncated DEFAULT would have deactivated
        // both, so equality shows nothing was partly applied.
        EXPECT_TRUE(chamonix == filled("cr", true));
        EXPECT_TRUE(availPro == filled("ap", true));
    }
}

// The maker's server may move its script: the download follows, as a browser does, but never
// to plain http on another machine. The channel client it borrows keeps refusing redirections.
TEST_F(RemoteConfigurationTest, RedirectionsAreFollowedButNotToPlainHttpElsewhere) {
    // A relative redirection on the same server is followed: the deactivating document behind it
    // empties AvailPro, and the moved path is asked exactly once.
    const QByteArray deactivating = document(R"(<Configuration Id="DEFAULT"><Properties>
          <Property Key="AvailPro_Activated" Value="False"/></Properties></Configuration>)");
    SimulatedResponse moved = answer(302, {});
    moved.headers.append({"Location", QByteArray("/moved/Velmora.GetConfig.php?ID=C42")});
    simulator->setResponse(ChannelSimulator::configPath(), moved);
    simulator->setResponse("/moved/Velmora.GetConfig.php", answer(200, deactivating));

    HttpClient http;
    RemoteConfiguration configuration(http, [this](const QString &line, LogKind) { log << line; });
    updateWith(configuration);
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    EXPECT_TRUE(availPro == ChannelSettings{});
    EXPECT_EQ(simulator->requests("/moved/Velmora.GetConfig.php").size(), 1);
    EXPECT_FALSE(http.options().followRedirects);
    // The same client, given a redirection on another path, still throws instead of following it.
    simulator->setResponse("/channel", moved);
    EXPECT_THROW(http.get(simulator->url("/channel")), Error);

    // An absolute plain-http redirection to another host is refused with the quoted line, and the
    // settings stay as filled.
    availPro = filled("ap", true);
    SimulatedResponse away = answer(301, {});
    away.headers.append({"Location", QByteArray("http://config.example.com/Php/Velmora.GetConfig.php")});
    simulator->setResponse(ChannelSimulator::configPath(), away);
    updateWith(configuration);
    EXPECT_EQ(text(log),
              text(QStringList{ErrorLine +
                               "Redirection refusée (http://config.example.com/Php/Velmora.GetConfig.php) : "
                               "elle doit commencer par https:// (les mots de passe ne doivent pas "
                               "circuler en clair)."}));
    EXPECT_TRUE(availPro == filled("ap", true));
    EXPECT_FALSE(http.options().followRedirects);
}

// A document in Latin-1 without declaration, or holding a control character, is not well formed:
// nothing of it is applied.
TEST_F(RemoteConfigurationTest, DocumentNotInItsEncodingChangesNothing) {
    // In the Latin-1 case the byte 0xF4 sits at offset 146: 39 bytes of declaration, 25 of root
    // tags, 28 of Configuration, 12 of Properties and 42 up to Value="H. The control character,
    // written as &#27;, is rejected even as a reference.
    const struct {
        const char *name;
        QByteArray body;
        QString line;
    } cases[] = {
        {"Latin-1 under a UTF-8 declaration",
         document(R"(<Configuration Id="DEFAULT"><Properties><Property Key="AvailPro_UserName" Value="H)"
                  "\xF4tel\"/></Properties></Configuration>"),
         ErrorLine + "Le document XML contient des octets invalides pour l'encodage UTF-8 (position 146)."},
        {"control character",
         document(
             R"(<Configuration Id="DEFAULT"><Properties><Property Key="AvailPro_UserName" Value="a&#27;b"/>)"
             "</Properties></Configuration>"),
         ErrorLine + "Le document XML contient un caractère interdit (U+001B, écrit par une référence)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        runWith(c.body);
        EXPECT_EQ(text(log), text(QStringList{c.line}));
        EXPECT_TRUE(availPro == filled("ap", true));
    }
}

// The identifier goes out unencoded, so "+" stays; the owner is percent-encoded from UTF-8: ô
// becomes %C3%B4, the space %20 and & %26.
TEST_F(RemoteConfigurationTest, RequestCarriesTheIdAsItIsAndTheOwnerEncoded) {
    identity.customerId = "C+42";
    identity.owner = QStringLiteral("Hôtel & Spa");
    runWith(document({}));
    const QList<sim::RecordedRequest> requests = simulator->requests(ChannelSimulator::configPath());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, "ID=C+42&OWNER=H%C3%B4tel%20%26%20Spa");

    // A trailing slash on the server address does not give a double slash before Php.
    identity.serverUrl = "https://config.example/";
    EXPECT_EQ(RemoteConfiguration::requestUrl(identity),
              "https://config.example/Php/Velmora.GetConfig.php?ID=C+42&OWNER=H%C3%B4tel%20%26%20Spa");
}

// An empty address logs a plain line without the error prefix. A non-loopback http address logs an
// error line. Neither run reaches the simulator, and the settings stay as they were.
TEST_F(RemoteConfigurationTest, MissingOrUnsafeServerAddressSendsNothing) {
    identity.serverUrl.clear();
    run();
    EXPECT_EQ(text(log),
              text(QStringList{"Pas de mise à jour de la configuration : adresse du serveur non définie."}));

    log.clear();
    identity.serverUrl = "http://config.example.com";
    run();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(ErrorLine + "l'adresse du serveur Velmora doit commencer par https://"));
    EXPECT_TRUE(simulator->requests().isEmpty());
    EXPECT_TRUE(availPro == filled("ap", true));
}

// A maker's server that accepts the connection and never answers: the download ends at its own
// limit (ConfigTimeout), or at once when the program stops, and the settings stay as they were.
TEST_F(RemoteConfigurationTest, SilentServerIsLeftAtTheTimeoutOrAtAStop) {
    QTcpServer silent; // never accepts: the system completes the connections and keeps them
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    identity.serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    const struct {
        const char *name;
        bool stop;
        QString line;
    } cases[] = {
        {"the configuration's time limit", false,
         ErrorLine + "Délai dépassé : échange non terminé après 1 seconde(s)."},
        {"a stop of the program", true,
         QStringLiteral("Téléchargement de la configuration interrompu : arrêt du programme.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        HttpOptions options;
        // The cancel flag is shared with the stopper thread. With a 300 s limit in the stop case
        // only the flag set after 300 ms can end the download; the other case relies on the 1 s
        // limit.
        options.cancel = std::make_shared<std::atomic<bool>>(false);
        HttpClient http(options);
        RemoteConfiguration configuration(http, [this](const QString &line, LogKind) { log << line; });
        configuration.setTimeoutSeconds(c.stop ? 300 : 1);
        std::thread stopper;
        if (c.stop)
            stopper = std::thread([cancel = options.cancel] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancel->store(true);
            });
        updateWith(configuration);
        // Joined before the log is checked, so the thread never outlives its case.
        if (stopper.joinable())
            stopper.join();
        EXPECT_EQ(text(log), text(QStringList{c.line}));
        EXPECT_TRUE(availPro == filled("ap", true));
        // The channel client's own limit is given back.
        EXPECT_EQ(http.options().timeoutSeconds, 300);
    }
}

TEST(InstallationIdentityTest, PlainHttpOnlyOnTheLoopback) {
    const struct {
        const char *url;
        bool accepted;
    } cases[] = {
        {"https://config.velmora.fr", true}, {"HTTPS://config.velmora.fr/base/", true},
        {"http://127.0.0.1:8080", true},     {"http://127.9.8.7", true},
        {"http://localhost:99", true},       {"http://[::1]:8080", true},
        {"http://config.velmora.fr", false}, {"http://127.0.0.1.example.com", false},
        {"http://10.0.0.1", false},          {"ftp://127.0.0.1", false},
        {"config.velmora.fr", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InstallationIdentity::serverUrlProblem(c.url).isEmpty(), c.accepted) << c.url;
}

// The quotes around Owner are removed. WebSite falls back to its default when the section omits
// it, and an empty INI gives empty identifier and address.
TEST(InstallationIdentityTest, ReadsTheInstallationSection) {
    IniFile ini;
    ini.loadFromText(
        "[Installation]\nCustomerId=C42\nOwner=\"Hôtel du Lac\"\nServerURL=https://conf.example\n");
    const InstallationIdentity identity = InstallationIdentity::read(ini);
    EXPECT_EQ(identity.customerId, "C42");
    EXPECT_EQ(identity.owner, QStringLiteral("Hôtel du Lac"));
    EXPECT_EQ(identity.serverUrl, "https://conf.example");
    EXPECT_EQ(identity.webSite, InstallationIdentity::DefaultWebSite);

    const InstallationIdentity empty = InstallationIdentity::read(IniFile());
    EXPECT_TRUE(empty.serverUrl.isEmpty());
    EXPECT_TRUE(empty.customerId.isEmpty());
}

} // namespace
