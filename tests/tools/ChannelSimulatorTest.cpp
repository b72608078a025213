#include "tools/simulator/ChannelSimulator.h"
#include "RawHttp.h"
#include "tools/simulator/Market.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <thread>

using velmora::sim::ChannelSimulator;
using velmora::sim::RecordedRequest;
using velmora::sim::SimulatedResponse;
using velmora::sim::testing::exchange;
using velmora::sim::testing::RawConnection;

namespace {

QByteArray post(const QString &path, const QByteArray &body) {
    return "POST " + path.toLatin1() +
           " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray bodyOf(const QByteArray &answer) {
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

QByteArray statusLineOf(const QByteArray &answer) {
    return answer.left(answer.indexOf("\r\n"));
}

SimulatedResponse answer(int status, const QByteArray &body) {
    SimulatedResponse response;
    response.status = status;
    response.body = body;
    return response;
}

TEST(ChannelSimulatorTest, PathsOfTheServices) {
    EXPECT_EQ(ChannelSimulator::configPath(), "/Php/Velmora.GetConfig.php");
    EXPECT_EQ(ChannelSimulator::reportPath(), "/Php/Velmora.SetUpdate.php");
    EXPECT_EQ(ChannelSimulator::updateInventoryPath("AVAILPRO"), "/availpro/UpdateInventory");
    EXPECT_EQ(ChannelSimulator::getBookingPath("CHAMONIX-RESA"), "/chamonix-resa/GetBooking");
}

TEST(ChannelSimulatorTest, DefaultAnswers) {
    ChannelSimulator simulator;
    EXPECT_EQ(simulator.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(simulator.port()));
    EXPECT_EQ(simulator.url("/a"), simulator.baseUrl() + "/a");

    struct Case {
        QString path;
        QByteArray statusLine;
        QByteArray body;
    };
    const Case cases[] = {
        {ChannelSimulator::reportPath() + "?ID=1&ERROR=", "HTTP/1.1 200 OK", "OK"},
        {ChannelSimulator::updateInventoryPath("AVAILPRO"), "HTTP/1.1 200 OK",
         "<message><success/></message>"},
        {ChannelSimulator::updateInventoryPath("CHAMONIX-RESA"), "HTTP/1.1 200 OK",
         "<message><success/></message>"},
        {ChannelSimulator::getBookingPath("AVAILPRO"), "HTTP/1.1 200 OK", "<message><bookings/></message>"},
        {ChannelSimulator::configPath() + "?ID=1", "HTTP/1.1 404 Not Found", "Not Found"},
        {"/UpdateInventory", "HTTP/1.1 404 Not Found", "Not Found"},
        {"/elsewhere", "HTTP/1.1 404 Not Found", "Not Found"},
    };
    for (const Case &c : cases) {
        const QByteArray answer = exchange(simulator.port(), post(c.path, "x"));
        EXPECT_EQ(statusLineOf(answer), c.statusLine) << c.path.toStdString();
        EXPECT_EQ(bodyOf(answer), c.body) << c.path.toStdString();
    }
}

TEST(ChannelSimulatorTest, RecordsTheRequestAsReceived) {
    ChannelSimulator simulator;
    const QByteArray body("<message login=\"h\xC3\xB4tel\">\r\n\0\xFF</message>", 32);
    const QByteArray request = "POST /availpro/GetBooking?ID=7&OWNER=Ren%C3%A9+L HTTP/1.1\r\n"
                               "Host: 127.0.0.1\r\n"
                               "Content-Type: text/html\r\n"
                               "X-Twice: one\r\n"
                               "x-twice: two\r\n"
                               "Content-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(statusLineOf(exchange(simulator.port(), request)), "HTTP/1.1 200 OK");

    ASSERT_TRUE(simulator.waitForRequests("/availpro/GetBooking", 1, 1000));
    const QList<RecordedRequest> requests = simulator.requests("/availpro/GetBooking");
    ASSERT_EQ(requests.size(), 1);
    const RecordedRequest &recorded = requests.first();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, "/availpro/GetBooking");
    EXPECT_EQ(recorded.query, "ID=7&OWNER=Ren%C3%A9+L");
    EXPECT_EQ(recorded.target, "/availpro/GetBooking?ID=7&OWNER=Ren%C3%A9+L");
    EXPECT_EQ(recorded.headers.value("content-type"), "text/html");
    EXPECT_EQ(recorded.headers.value("x-twice"), "one, two");
    EXPECT_EQ(recorded.body, body);
    EXPECT_TRUE(simulator.requests("/other").isEmpty());
}

TEST(ChannelSimulatorTest, BodiesInEveryFramingArriveWhole) {
    ChannelSimulator simulator;
    const QByteArray chunked =
        "POST http://127.0.0.1/chunked?a=1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\nTrailer: t\r\n\r\n";
    EXPECT_EQ(statusLineOf(exchange(simulator.port(), chunked)), "HTTP/1.1 404 Not Found");

    // A body sent in pieces, after the interim answer asked for by "Expect: 100-continue".
    RawConnection expecting(simulator.port());
    expecting.send("POST /expect HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(expecting.readSome(), "HTTP/1.1 100 Continue\r\n\r\n");
    expecting.send("01234");
    expecting.send("56789");
    EXPECT_EQ(statusLineOf(expecting.readToEnd()), "HTTP/1.1 404 Not Found");

    ASSERT_EQ(simulator.requests().size(), 2);
    EXPECT_EQ(simulator.requests("/chunked").value(0).body, "hello, world");
    EXPECT_EQ(simulator.requests("/chunked").value(0).query, "a=1");
    EXPECT_EQ(simulator.requests("/expect").value(0).body, "0123456789");
}

TEST(ChannelSimulatorTest, MalformedRequestsAreAnsweredBadRequestAndNotRecorded) {
    ChannelSimulator simulator;
    for (const QByteArray &request :
         {QByteArray("GARBAGE\r\n\r\n"), QByteArray("POST /x HTTP/1.1\r\nno colon here\r\n\r\n"),
          QByteArray("POST /x HTTP/1.1\r\nContent-Length: -3\r\n\r\n")}) {
        EXPECT_EQ(statusLineOf(exchange(simulator.port(), request)), "HTTP/1.1 400 Bad Request")
            << request.toStdString();
    }
    EXPECT_TRUE(simulator.requests().isEmpty());
}

TEST(ChannelSimulatorTest, AnswerCarriesItsStatusTypeAndHeaders) {
    ChannelSimulator simulator;
    SimulatedResponse response = answer(503, "busy");
    response.reason = "Maintenance en cours";
    response.contentType = "text/plain";
    response.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("a=b")));
    simulator.setResponse("/x", response);

    EXPECT_EQ(exchange(simulator.port(), post("/x", "")), "HTTP/1.1 503 Maintenance en cours\r\n"
                                                          "Content-Type: text/plain\r\n"
                                                          "Content-Length: 4\r\n"
                                                          "Set-Cookie: a=b\r\n"
                                                          "Connection: close\r\n\r\n"
                                                          "busy");
}

TEST(ChannelSimulatorTest, QueuedAnswersComeInTurnThenTheSetOne) {
    ChannelSimulator simulator;
    const QString path = ChannelSimulator::updateInventoryPath("AVAILPRO");
    simulator.setResponse(path, answer(200, "set"));
    simulator.queueResponses(path, {answer(500, "first"), answer(200, "second")});
    simulator.queueResponses(path, {answer(200, "third")});
    simulator.setResponder([](const RecordedRequest &) { return answer(200, "responder"); });

    QList<QByteArray> bodies;
    for (int i = 0; i < 5; ++i)
        bodies.append(bodyOf(exchange(simulator.port(), post(path, QByteArray::number(i)))));
    EXPECT_EQ(bodies, (QList<QByteArray>{"first", "second", "third", "set", "set"}));
    // The responder only answers paths without a set or queued answer.
    EXPECT_EQ(bodyOf(exchange(simulator.port(), post("/free", ""))), "responder");

    EXPECT_EQ(simulator.requests(path).size(), 5);
    simulator.clearRequests();
    EXPECT_TRUE(simulator.requests().isEmpty());
    EXPECT_FALSE(simulator.waitForRequests(path, 1, 50));
}

QByteArray bookingList(const QByteArray &bookings) {
    return "<message><bookings hotelId=\"H1\">" + bookings + "</bookings></message>";
}

// A channel without acknowledgements: once re-serving, each GetBooking answer is every version
// the path has answered while the history was kept, in the order first answered, each once,
// whether served before the switch or not. Other paths and other answers pass unchanged.
TEST(ChannelSimulatorTest, ReservingAnswersTheWholeHistoryOfThePath) {
    ChannelSimulator simulator;
    simulator.setKeepingHistory(true);
    const QString path = ChannelSimulator::getBookingPath("AVAILPRO");
    const QByteArray createA = R"(<booking id="A" action="Create"><rooms/></booking>)";
    const QByteArray cancelA = R"(<booking id="A" action="Cancel"/>)";
    const QByteArray createB = R"(<booking id="B" action="Create"/>)";
    simulator.queueResponses(path, {answer(200, bookingList(createA)), answer(503, "busy"),
                                    answer(200, bookingList(cancelA + createB))});
    simulator.setResponse(path, answer(200, bookingList(createB)));

    QList<QByteArray> bodies;
    bodies.append(bodyOf(exchange(simulator.port(), post(path, ""))));
    simulator.setReserving(true);
    for (int i = 0; i < 3; ++i)
        bodies.append(bodyOf(exchange(simulator.port(), post(path, ""))));
    EXPECT_EQ(bodies,
              (QList<QByteArray>{bookingList(createA), "busy", bookingList(createA + cancelA + createB),
                                 bookingList(createA + cancelA + createB)}));
    EXPECT_EQ(bodyOf(exchange(simulator.port(), post(ChannelSimulator::getBookingPath("CHAMONIX-RESA"), ""))),
              "<message><bookings/></message>");
}

TEST(ChannelSimulatorTest, DroppedConnectionGetsNoAnswer) {
    ChannelSimulator simulator;
    SimulatedResponse drop;
    drop.dropConnection = true;
    simulator.setResponse("/drop", drop);
    EXPECT_TRUE(exchange(simulator.port(), post("/drop", "x")).isEmpty());
    EXPECT_EQ(simulator.requests("/drop").size(), 1);
}

TEST(ChannelSimulatorTest, StoppingEndsADelayedAnswer) {
    auto simulator = std::make_unique<ChannelSimulator>();
    SimulatedResponse slow = answer(200, "late");
    slow.delayMs = 30000;
    simulator->setResponse("/slow", slow);

    QByteArray received = "not yet";
    std::thread client([&, port = simulator->port()] { received = exchange(port, post("/slow", "x")); });
    ASSERT_TRUE(simulator->waitForRequests("/slow", 1, 10000));
    QElapsedTimer stopping;
    stopping.start();
    simulator.reset();
    client.join();
    EXPECT_LT(stopping.elapsed(), 5000);
    EXPECT_TRUE(received.isEmpty());
}

TEST(ChannelSimulatorTest, DelayedAnswerArrivesAfterItsDelay) {
    ChannelSimulator simulator;
    SimulatedResponse slow = answer(200, "late");
    slow.delayMs = 200;
    simulator.setResponse("/slow", slow);
    EXPECT_EQ(bodyOf(exchange(simulator.port(), post("/slow", "x"))), "late");
}

} // namespace

namespace {

using velmora::sim::Market;

QByteArray inventoryUpdate(const QList<std::tuple<QString, QString, int>> &counts) {
    QByteArray xml = "<message><authentication login=\"u\" password=\"p\"/><inventoryUpdate hotelId=\"H1\">";
    QString room;
    for (const auto &[type, night, count] : counts) {
        if (type != room) {
            if (!room.isEmpty())
                xml += "</inventory></room>";
            xml += "<room id=\"" + type.toUtf8() + "\"><inventory>";
            room = type;
        }
        xml +=
            "<availability date=\"" + night.toUtf8() + "\" quantity=\"" + QByteArray::number(count) + "\"/>";
    }
    if (!room.isEmpty())
        xml += "</inventory></room>";
    return xml + "</inventoryUpdate></message>";
}

const QByteArray BookingRequest =
    "<message><authentication login=\"u\" password=\"p\"/><bookings hotelId=\"H1\"/></message>";

// A market of one channel behind a real simulator.
struct MarketFixture {
    MarketFixture()
        : market({{"availpro", "AP"}}, {}) {
        simulator.setResponder([this](const RecordedRequest &request) { return market.respond(request); });
    }
    QByteArray postTo(const QString &operation, const QByteArray &body) {
        return bodyOf(exchange(simulator.port(), post("/availpro/" + operation, body)));
    }
    std::optional<int> count(const char *type, const char *night) {
        return market.channel("availpro")->inventory(type, QDate::fromString(night, Qt::ISODate));
    }
    ChannelSimulator simulator;
    Market market;
};

QDate night(const char *text) {
    return QDate::fromString(text, Qt::ISODate);
}

} // namespace

TEST(ChannelSimulatorTest, MarketInventoryIsReplacedByWhatIsSentAndKeptOtherwise) {
    MarketFixture f;
    EXPECT_EQ(f.postTo("UpdateInventory",
                       inventoryUpdate(
                           {{"DBL", "2030-05-01", 3}, {"DBL", "2030-05-02", 2}, {"TWN", "2030-05-01", 1}})),
              "<message><success>OK</success></message>");
    // An optimised upload: only DBL on the 2nd changed.
    f.postTo("UpdateInventory", inventoryUpdate({{"DBL", "2030-05-02", 0}}));
    EXPECT_EQ(f.count("DBL", "2030-05-01"), 3);
    EXPECT_EQ(f.count("DBL", "2030-05-02"), 0);
    EXPECT_EQ(f.count("TWN", "2030-05-01"), 1);
    EXPECT_EQ(f.count("TWN", "2030-05-02"), std::nullopt);
    EXPECT_EQ(f.market.channel("availpro")->inventoryTotal("DBL", night("2030-05-01"), 2), 3);

    // A count that cannot be read changes nothing, not even the readable counts before it.
    const QByteArray refused = f.postTo("UpdateInventory", inventoryUpdate({{"DBL", "2030-05-01", 9}})
                                                               .replace("\"9\"", "\"9\"/><availability "
                                                                                 "date=\"2030-05-02\" "
                                                                                 "quantity=\"x\""));
    EXPECT_TRUE(refused.startsWith("<message><failure")) << refused.toStdString();
    EXPECT_EQ(f.count("DBL", "2030-05-01"), 3);
}

TEST(ChannelSimulatorTest, MarketSellsOnlyWhereEveryNightIsAboveZeroAndLowersIt) {
    MarketFixture f;
    f.postTo("UpdateInventory", inventoryUpdate({{"DBL", "2030-05-01", 2},
                                                 {"DBL", "2030-05-02", 0},
                                                 {"DBL", "2030-05-03", 1},
                                                 {"DBL", "2030-05-04", 1}}));
    velmora::sim::MarketChannel &channel = *f.market.channel("availpro");
    const QDateTime when(night("2030-04-20"), QTime(10, 0));
    struct Case {
        const char *type;
        const char *arrival;
        int nights;
        bool sold;
    };
    const Case cases[] = {
        {"DBL", "2030-05-02", 1, false},                                  // the night is at 0
        {"DBL", "2030-05-01", 2, false},                                  // its second night is at 0
        {"DBL", "2030-05-04", 2, false},                                  // its second night was never sent
        {"SGL", "2030-05-01", 1, false},                                  // a type never sent
        {"DBL", "2030-05-03", 2, true},  {"DBL", "2030-05-03", 1, false}, // the sale above took the last room
        {"DBL", "2030-05-01", 1, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(channel.sell(c.type, night(c.arrival), c.nights, when).has_value(), c.sold)
            << c.type << " " << c.arrival << " " << c.nights;
    EXPECT_EQ(f.count("DBL", "2030-05-01"), 1);
    EXPECT_EQ(f.count("DBL", "2030-05-02"), 0);
    EXPECT_EQ(f.count("DBL", "2030-05-03"), 0);
    EXPECT_EQ(f.count("DBL", "2030-05-04"), 0);

    // Guests keep trying, but a channel with nothing left sells nothing.
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i)
        channel.trySell(random, night("2030-05-01"), 4, when);
    EXPECT_EQ(f.count("DBL", "2030-05-01"), 0);
    EXPECT_EQ(channel.inventoryTotal("DBL", night("2030-05-01"), 4), 0);
}

TEST(ChannelSimulatorTest, MarketGetBookingReturnsEachSaleOnce) {
    MarketFixture f;
    f.postTo("UpdateInventory", inventoryUpdate({{"DBL", "2030-05-01", 5}, {"DBL", "2030-05-02", 5}}));
    velmora::sim::MarketChannel &channel = *f.market.channel("availpro");
    const QDateTime when(night("2030-04-20"), QTime(10, 15, 30));
    ASSERT_TRUE(channel.sell("DBL", night("2030-05-01"), 2, when));

    const QByteArray first = f.postTo("GetBooking", BookingRequest);
    EXPECT_EQ(first,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<message>\n"
              "  <success>OK</success>\n"
              "  <bookings hotelId=\"H1\">\n"
              "    <booking id=\"AP-M1\" action=\"Create\" totalAmount=\"200.00\" paidAmount=\"0.00\" "
              "dueAmount=\"200.00\" origin=\"Marché simulé\" originId=\"1\" currency=\"EUR\" "
              "date=\"2030-04-20T10:15:30\" lastModificationDate=\"2030-04-20T10:15:30\" paxCount=\"2\">\n"
              "      <customer firstName=\"Client\" lastName=\"AP-M1\" title=\"M.\" />\n"
              "      <rooms>\n"
              "        <room id=\"DBL\">\n"
              "          <stays>\n"
              "            <stay date=\"2030-05-01\" quantity=\"1\" unitPrice=\"100.00\" />\n"
              "            <stay date=\"2030-05-02\" quantity=\"1\" unitPrice=\"100.00\" />\n"
              "          </stays>\n"
              "          <guests>\n"
              "            <guest firstName=\"Client\" lastName=\"AP-M1\" title=\"M.\" />\n"
              "          </guests>\n"
              "        </room>\n"
              "      </rooms>\n"
              "    </booking>\n"
              "  </bookings>\n"
              "</message>\n");

    // Asked again: nothing new. Then only the sale made since.
    EXPECT_EQ(f.postTo("GetBooking", BookingRequest).count("<booking "), 0);
    ASSERT_TRUE(channel.sell("DBL", night("2030-05-02"), 1, when));
    const QByteArray third = f.postTo("GetBooking", BookingRequest);
    EXPECT_EQ(third.count("<booking "), 1);
    EXPECT_TRUE(third.contains("<booking id=\"AP-M2\"")) << third.toStdString();
}

// A channel that takes its time: an upload changes nothing it sells until its due moment, and
// then replaces the counts, a sale made meanwhile included.
TEST(ChannelSimulatorTest, MarketDelayedUploadTakesEffectOnlyWhenDue) {
    MarketFixture f;
    velmora::sim::Market::Options options;
    options.channelDelayMs = 60000;
    f.postTo("UpdateInventory", inventoryUpdate({{"DBL", "2030-05-01", 2}}));
    f.market.setOptions(options);
    const QDateTime sent = QDateTime::currentDateTime();
    f.postTo("UpdateInventory", inventoryUpdate({{"DBL", "2030-05-01", 2}, {"DBL", "2030-05-02", 1}}));
    velmora::sim::MarketChannel &channel = *f.market.channel("availpro");
    EXPECT_EQ(f.count("DBL", "2030-05-01"), 2);
    EXPECT_TRUE(channel.applyDue(sent.addSecs(50)).isEmpty());
    EXPECT_EQ(f.count("DBL", "2030-05-02"), std::nullopt);
    ASSERT_TRUE(channel.sell("DBL", night("2030-05-01"), 1, sent.addSecs(50)));
    EXPECT_EQ(f.count("DBL", "2030-05-01"), 1);
    const QList<velmora::sim::MarketChannel::Counts> applied = channel.applyDue(sent.addSecs(70));
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied.first().value("DBL").size(), 2);
    // The count sent before the sale replaces the channel's own count after it.
    EXPECT_EQ(f.count("DBL", "2030-05-01"), 2);
    EXPECT_EQ(f.count("DBL", "2030-05-02"), 1);
}

// A channel that serves its history again: each answer holds every stay served before.
TEST(ChannelSimulatorTest, MarketReservingChannelAnswersItsHistoryAgain) {
    MarketFixture f;
    velmora::sim::Market::Options options;
    options.reserve = true;
    f.market.setOptions(options);
    f.postTo("UpdateInventory", inventoryUpdate({{"DBL", "2030-05-01", 5}}));
    velmora::sim::MarketChannel &channel = *f.market.channel("availpro");
    const QDateTime when(night("2030-04-20"), QTime(10, 0));
    ASSERT_TRUE(channel.sell("DBL", night("2030-05-01"), 1, when));
    EXPECT_EQ(f.postTo("GetBooking", BookingRequest).count("<booking "), 1);
    ASSERT_TRUE(channel.sell("DBL", night("2030-05-01"), 1, when));
    const QByteArray second = f.postTo("GetBooking", BookingRequest);
    EXPECT_EQ(second.count("<booking "), 2);
    EXPECT_TRUE(second.contains("id=\"AP-M1\"") && second.contains("id=\"AP-M2\"")) << second.toStdString();
    EXPECT_EQ(f.postTo("GetBooking", BookingRequest).count("<booking "), 2);
}
