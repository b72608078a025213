#include "common/HttpClient.h"
#include "common/Error.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using velmora::Error;
using velmora::HttpClient;
using velmora::HttpOptions;
using velmora::sim::ChannelSimulator;
using velmora::sim::SimulatedResponse;

namespace {

// The message of the velmora::Error that `action` raises; a failure when it raises nothing.
std::string errorOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const Error &error) {
        return error.message().toStdString();
    }
    ADD_FAILURE() << "no error raised";
    return {};
}

// The kind the raised error carries.
FailureKind kindOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const Error &error) {
        return error.kind();
    }
    ADD_FAILURE() << "no error raised";
    return FailureKind::Other;
}

SimulatedResponse answer(int status, const QByteArray &body = {}, const QByteArray &reason = {}) {
    SimulatedResponse response;
    response.status = status;
    response.body = body;
    response.reason = reason;
    return response;
}

void addHeader(SimulatedResponse &response, const QByteArray &name, const QByteArray &value) {
    response.headers.append({name, value});
}

HttpOptions optionsWith(const std::function<void(HttpOptions &)> &change) {
    HttpOptions options;
    change(options);
    return options;
}

class HttpClientTest : public ::testing::Test {
protected:
    void TearDown() override { HttpClient::resetAbortForTesting(); }

    ChannelSimulator simulator;
};

TEST_F(HttpClientTest, PostSendsBodyByteForByteWithTheClientHeaders) {
    QByteArray body("<message login=\"h\xC3\xB4tel\">\r\n");
    for (int byte = 0; byte < 256; ++byte)
        body += static_cast<char>(byte);
    body += QByteArray(5000, 'x'); // larger than the size where libcurl would ask "Expect: 100-continue"
    simulator.setResponse("/availpro/UpdateInventory", answer(200, "<message><success/></message>"));

    HttpClient client;
    EXPECT_EQ(client.post(simulator.url("/availpro/UpdateInventory"), body), "<message><success/></message>");

    const auto requests = simulator.requests("/availpro/UpdateInventory");
    ASSERT_EQ(requests.size(), 1);
    const auto &request = requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.headers.value("content-type"), "text/html");
    EXPECT_EQ(request.headers.value("accept"), "text/html, */*");
    EXPECT_EQ(request.headers.value("user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_FALSE(request.headers.contains("expect"));
}

TEST_F(HttpClientTest, GetSendsTheQueryAsGivenAndReturnsTheBody) {
    simulator.setResponse(ChannelSimulator::configPath(), answer(200, "<Velmora/>"));

    HttpClient client;
    const QString url = simulator.url(ChannelSimulator::configPath()) + "?ID=42&OWNER=Ren%C3%A9%20L";
    EXPECT_EQ(client.get(url), "<Velmora/>");

    const auto requests = simulator.requests(ChannelSimulator::configPath());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().method, "GET");
    EXPECT_EQ(requests.first().query.toStdString(), "ID=42&OWNER=Ren%C3%A9%20L");
    EXPECT_TRUE(requests.first().body.isEmpty());
}

TEST_F(HttpClientTest, EverySuccessStatusReturnsTheBody) {
    HttpClient client;
    for (int status : {200, 201, 202, 299}) {
        simulator.setResponse("/ok", answer(status, "body " + QByteArray::number(status)));
        EXPECT_EQ(client.post(simulator.url("/ok"), "x"), "body " + QByteArray::number(status)) << status;
    }
}

TEST_F(HttpClientTest, OtherStatusesRaiseTheStatusLineAsSent) {
    struct Case {
        SimulatedResponse response;
        std::string message;
        FailureKind kind; // a server in trouble, or a refusal
    };
    SimulatedResponse redirect = answer(302, "moved");
    addHeader(redirect, "Location", "/elsewhere");
    const Case cases[] = {
        {answer(404, "<html>absent</html>"), "HTTP/1.1 404 Not Found", FailureKind::Refused},
        {answer(500), "HTTP/1.1 500 Internal Server Error", FailureKind::ServerError},
        {answer(503, "", "Service Unavailable"), "HTTP/1.1 503 Service Unavailable",
         FailureKind::ServerError},
        {answer(503, "", "Maintenance en cours"), "HTTP/1.1 503 Maintenance en cours",
         FailureKind::ServerError},
        {answer(401), "HTTP/1.1 401 Unauthorized", FailureKind::Refused},
        {redirect, "HTTP/1.1 302 Found", FailureKind::Refused},
    };
    HttpClient client; // redirects not followed by default
    for (const Case &c : cases) {
        simulator.setResponse("/status", c.response);
        EXPECT_EQ(errorOf([&] { client.post(simulator.url("/status"), "x"); }), c.message);
        EXPECT_EQ(errorOf([&] { client.get(simulator.url("/status")); }), c.message);
        EXPECT_EQ(kindOf([&] { client.get(simulator.url("/status")); }), c.kind) << c.message;
    }
    EXPECT_TRUE(simulator.requests("/elsewhere").isEmpty());
}

TEST_F(HttpClientTest, RedirectIsFollowedWhenAsked) {
    SimulatedResponse redirect = answer(302);
    addHeader(redirect, "Location", simulator.url("/target").toUtf8());
    simulator.setResponse("/moved", redirect);
    simulator.setResponse("/target", answer(200, "arrived"));

    HttpClient client(optionsWith([](HttpOptions &o) { o.followRedirects = true; }));
    EXPECT_EQ(client.post(simulator.url("/moved"), "x"), "arrived");
    EXPECT_EQ(simulator.requests("/target").size(), 1);

    // An error at the end of the redirections is that answer's status line.
    simulator.setResponse("/target", answer(503));
    EXPECT_EQ(errorOf([&] { client.get(simulator.url("/moved")); }), "HTTP/1.1 503 Service Unavailable");
}

TEST_F(HttpClientTest, ResponseAboveThirtyTwoMebibytesIsRefused) {
    HttpClient client;
    simulator.setResponse("/limit", answer(200, QByteArray(HttpClient::MaximumResponseSize, 'a')));
    EXPECT_EQ(client.get(simulator.url("/limit")).size(), HttpClient::MaximumResponseSize);

    simulator.setResponse("/big", answer(200, QByteArray(33 * 1024 * 1024, 'a')));
    EXPECT_EQ(errorOf([&] { client.get(simulator.url("/big")); }),
              "Réponse HTTP trop volumineuse (plus de 32 Mio).");
}

// The cap holds for every body: an error answer that never ends is cut off too, even with no
// time limit at all.
TEST_F(HttpClientTest, EndlessBodiesStopAtTheCapWhateverTheirStatus) {
    HttpClient client(optionsWith([](HttpOptions &o) { o.timeoutSeconds = 0; }));
    for (const int status : {200, 404, 500, 503}) {
        SCOPED_TRACE(status);
        SimulatedResponse endless = answer(status, QByteArray(64 * 1024, 'e'));
        endless.endless = true;
        simulator.setResponse("/endless", endless);
        EXPECT_EQ(errorOf([&] { client.get(simulator.url("/endless")); }),
                  "Réponse HTTP trop volumineuse (plus de 32 Mio).");
    }
    // An error body under the cap still gives the status line.
    simulator.setResponse("/error", answer(500, QByteArray(HttpClient::MaximumResponseSize, 'e')));
    EXPECT_EQ(errorOf([&] { client.get(simulator.url("/error")); }), "HTTP/1.1 500 Internal Server Error");
}

// A redirection may carry a channel's password onwards: plain http is refused for any machine
// but this one, where a relative address or the loopback is followed.
TEST_F(HttpClientTest, RedirectionToPlainHttpElsewhereIsRefusedBeforeItIsFollowed) {
    const struct {
        const char *name;
        QByteArray location;
        std::string message;
    } cases[] = {
        {"another machine", "http://hotel.example/config",
         "Redirection refusée (http://hotel.example/config) : elle doit commencer par https:// "
         "(les mots de passe ne doivent pas circuler en clair)."},
        {"an address", "http://192.0.2.7:8080/x",
         "Redirection refusée (http://192.0.2.7:8080/x) : elle doit commencer par https:// "
         "(les mots de passe ne doivent pas circuler en clair)."},
        {"another scheme", "ftp://127.0.0.1/x",
         "Redirection refusée (ftp://127.0.0.1/x) : ce n'est pas une adresse http ou https valide."},
    };
    HttpClient client(optionsWith([](HttpOptions &o) { o.followRedirects = true; }));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedResponse redirect = answer(302);
        addHeader(redirect, "Location", c.location);
        simulator.setResponse("/moved", redirect);
        EXPECT_EQ(errorOf([&] { client.get(simulator.url("/moved")); }), c.message);
    }

    SimulatedResponse relative = answer(301);
    addHeader(relative, "Location", "/target");
    SimulatedResponse loopback = answer(307);
    addHeader(loopback, "Location", "http://localhost:" + QByteArray::number(simulator.port()) + "/relative");
    simulator.setResponse("/loopback", loopback);
    simulator.setResponse("/relative", relative);
    simulator.setResponse("/target", answer(200, "arrived"));
    EXPECT_EQ(client.get(simulator.url("/loopback")), "arrived");
    EXPECT_EQ(simulator.requests("/target").size(), 1);
}

TEST_F(HttpClientTest, RefusedConnectionRaisesAFrenchSentenceThenTheClientText) {
    quint16 port = 0;
    {
        ChannelSimulator gone; // a port that was free a moment ago, with nothing listening now
        port = gone.port();
    }
    HttpClient client;
    const std::string message =
        errorOf([&] { client.post(QStringLiteral("http://127.0.0.1:%1/x").arg(port), "x"); });
    // The staff's sentence first, then the library's own text for the technician.
    const std::string sentence = "Connexion impossible à 127.0.0.1:" + std::to_string(port) +
                                 " : le serveur ne répond pas. Détail technique : ";
    EXPECT_EQ(message.substr(0, sentence.size()), sentence) << message;
    EXPECT_GT(message.size(), sentence.size()) << message;
    EXPECT_EQ(message.find("HTTP/"), std::string::npos) << message;
    EXPECT_EQ(kindOf([&] { client.post(QStringLiteral("http://127.0.0.1:%1/x").arg(port), "x"); }),
              FailureKind::Unreachable);
}

// The bound is on the whole exchange: a server that sends a byte now and then, fast enough for
// any rate rule, is cut off as surely as a silent one.
TEST_F(HttpClientTest, EveryExchangeEndsByTheTimeoutWhateverTheServerDoes) {
    SimulatedResponse slow = answer(200, "late");
    slow.delayMs = 30000;
    SimulatedResponse trickle = answer(200, "<message><success>ok</success></message>");
    trickle.trickleMs = 200;
    SimulatedResponse endlessTrickle = answer(500, "e");
    endlessTrickle.trickleMs = 200;
    endlessTrickle.endless = true;
    SimulatedResponse redirect = answer(302);
    addHeader(redirect, "Location", "/trickle");
    const struct {
        const char *name;
        SimulatedResponse response;
        bool followRedirects;
    } cases[] = {
        {"silent", slow, false},
        {"a byte every 200 ms", trickle, false},
        {"an error body trickled for ever", endlessTrickle, false},
        {"a redirection to the trickle", redirect, true},
    };
    simulator.setResponse("/trickle", trickle);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        simulator.setResponse("/case", c.response);
        HttpClient client(optionsWith([&](HttpOptions &o) {
            o.timeoutSeconds = 1;
            o.followRedirects = c.followRedirects;
        }));
        EXPECT_EQ(errorOf([&] { client.get(simulator.url("/case")); }),
                  "Délai dépassé : échange non terminé après 1 seconde(s).");
        EXPECT_EQ(errorOf([&] { client.post(simulator.url("/case"), "x"); }),
                  "Délai dépassé : échange non terminé après 1 seconde(s).");
    }
    simulator.setResponse("/case", slow);
    HttpClient client(optionsWith([](HttpOptions &o) { o.timeoutSeconds = 1; }));
    EXPECT_EQ(kindOf([&] { client.get(simulator.url("/case")); }), FailureKind::Timeout);
}

TEST_F(HttpClientTest, DroppedConnectionRaises) {
    SimulatedResponse drop;
    drop.dropConnection = true;
    simulator.setResponse("/drop", drop);
    HttpClient client;
    EXPECT_FALSE(errorOf([&] { client.get(simulator.url("/drop")); }).empty());
}

TEST_F(HttpClientTest, AbortAllEndsATransferInProgressAndRefusesLaterOnes) {
    SimulatedResponse stalled = answer(200, "never");
    stalled.delayMs = 30000;
    simulator.setResponse("/stalled", stalled);

    std::string message;
    QElapsedTimer sinceAbort;
    std::thread worker([&] {
        HttpClient client;
        message = errorOf([&] { client.post(simulator.url("/stalled"), "x"); });
    });
    ASSERT_TRUE(simulator.waitForRequests("/stalled", 1, 10000));
    sinceAbort.start();
    HttpClient::abortAll();
    worker.join();
    EXPECT_LT(sinceAbort.elapsed(), 5000);
    EXPECT_EQ(message, "Transfert interrompu : arrêt du programme.");

    HttpClient later;
    EXPECT_EQ(errorOf([&] { later.get(simulator.url("/ok")); }),
              "Transfert interrompu : arrêt du programme.");
    EXPECT_TRUE(simulator.requests("/ok").isEmpty());
}

TEST_F(HttpClientTest, CancelEndsOneClientsTransferAndLeavesTheOthers) {
    SimulatedResponse stalled = answer(200, "never");
    stalled.delayMs = 30000;
    simulator.setResponse("/stalled", stalled);
    simulator.setResponse("/ok", answer(200, "fine"));

    HttpOptions options;
    options.cancel = std::make_shared<std::atomic<bool>>(false);
    std::string message;
    std::thread worker([&] {
        HttpClient client(options);
        message = errorOf([&] { client.post(simulator.url("/stalled"), "x"); });
    });
    ASSERT_TRUE(simulator.waitForRequests("/stalled", 1, 10000));
    QElapsedTimer sinceCancel;
    sinceCancel.start();
    options.cancel->store(true);
    worker.join();
    EXPECT_LT(sinceCancel.elapsed(), 5000);
    EXPECT_EQ(message, "Transfert interrompu : arrêt du programme.");

    HttpClient other;
    EXPECT_EQ(other.get(simulator.url("/ok")), QByteArray("fine"));
}

TEST_F(HttpClientTest, CookiesLastForTheClientsLife) {
    SimulatedResponse login = answer(200, "welcome");
    addHeader(login, "Set-Cookie", "session=abc123; Path=/");
    simulator.queueResponses("/page", {login});
    simulator.setResponse("/page", answer(200, "again"));

    HttpClient client;
    client.post(simulator.url("/page"), "1");
    client.post(simulator.url("/page"), "2");
    HttpClient other;
    other.post(simulator.url("/page"), "3");

    const auto requests = simulator.requests("/page");
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests[0].headers.contains("cookie"));
    EXPECT_EQ(requests[1].headers.value("cookie"), "session=abc123");
    EXPECT_FALSE(requests[2].headers.contains("cookie"));
}

// A self-signed certificate and its key, made by openssl in `folder`.
void makeCertificate(const QString &folder, const QString &name, const QString &subjectAltName) {
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name,
                              "-addext", "subjectAltName=" + subjectAltName, "-days", "2", "-keyout",
                              folder + "/" + name + ".key", "-out", folder + "/" + name + ".pem"});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
}

TEST(HttpClientTlsTest, SelfSignedServerIsTrustedOnlyThroughTheExtraCertificateFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_NO_FATAL_FAILURE(makeCertificate(folder.path(), "127.0.0.1", "IP:127.0.0.1"));
    ASSERT_NO_FATAL_FAILURE(makeCertificate(folder.path(), "other.example", "DNS:other.example"));
    const QString certificate = folder.filePath("127.0.0.1.pem");

    ChannelSimulator simulator(certificate, folder.filePath("127.0.0.1.key"));
    simulator.setResponse("/secure", answer(200, "secret"));
    ASSERT_TRUE(simulator.url("/secure").startsWith("https://"));

    HttpClient systemStoreOnly;
    const std::string refused = errorOf([&] { systemStoreOnly.post(simulator.url("/secure"), "x"); });
    EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;
    EXPECT_EQ(kindOf([&] { systemStoreOnly.post(simulator.url("/secure"), "x"); }), FailureKind::Tls);

    HttpClient trusting(optionsWith([&](HttpOptions &o) { o.caFile = certificate; }));
    EXPECT_EQ(trusting.post(simulator.url("/secure"), "x"), "secret");

    // A trusted certificate that names another host is still refused.
    ChannelSimulator wrongName(folder.filePath("other.example.pem"), folder.filePath("other.example.key"));
    wrongName.setResponse("/secure", answer(200, "secret"));
    HttpClient trustingOther(
        optionsWith([&](HttpOptions &o) { o.caFile = folder.filePath("other.example.pem"); }));
    EXPECT_FALSE(errorOf([&] { trustingOther.get(wrongName.url("/secure")); }).empty());
    EXPECT_TRUE(wrongName.requests().isEmpty());

    HttpClient missingFile(optionsWith([&](HttpOptions &o) { o.caFile = folder.filePath("absent.pem"); }));
    const std::string missing = errorOf([&] { missingFile.get(simulator.url("/secure")); });
    EXPECT_EQ(missing.rfind("Fichier de certificats introuvable ou illisible : ", 0), 0u) << missing;
}

} // namespace
