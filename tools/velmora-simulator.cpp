// velmora-simulator: the booking channels and the maker's configuration server, for the demo.
//
//   velmora-simulator --port N --dir DIR [--certificate CERT.pem --key KEY.pem] [--market FILE]
//                     [--reserve]
//
// Listens on 127.0.0.1:N (0: a free port), plain HTTP, or HTTPS with the certificate and key
// given. Stops cleanly on SIGTERM or SIGINT (exit code 0). Files under DIR:
//
//   DIR/port                      the port listened on, written at start.
//   DIR/responses/NAME            the body answered to the path "/" + NAME with each "_" read as
//                                 "/": Php_Velmora.GetConfig.php answers /Php/Velmora.GetConfig.php,
//                                 availpro_GetBooking answers /availpro/GetBooking,
//                                 chamonix-resa_UpdateInventory answers /chamonix-resa/UpdateInventory.
//                                 Read at each request, so it can be changed while running.
//                                 A body starting with "<" is sent as text/xml, any other as text/plain.
//   DIR/responses/NAME.status     optional: the status answered with that body, "503" or a whole
//                                 "503 Service Unavailable"; 200 without it.
//   DIR/responses/NAME.delay      optional: milliseconds to wait before answering.
//   DIR/responses/NAME.trickle    optional: milliseconds between the bytes of the body, sent one
//                                 at a time.
//   DIR/responses/NAME.location   optional: the Location header answered (with a 3xx status).
//   DIR/responses/NAME.endless    optional, its content unused: the body is sent again and again,
//                                 without length, until the client leaves.
//   DIR/responses/NAME.reserve    optional, its content unused: NAME's GetBooking answers re-serve
//                                 (see --reserve) while it exists.
//   DIR/received/NNNN_NAME        the body of each request received, NNNN counting from 0001 in
//                                 arrival order (after the files already there).
//   DIR/received/NNNN_NAME.query  the raw query of that request (the text after "?", undecoded).
//
// A path without a response file gets the simulator's usual answer: the counter report "OK",
// any .../UpdateInventory a success document, any .../GetBooking an empty booking list, any other
// path (the configuration included) 404. The path "/" is named "index".
//
// --reserve: every GetBooking answer holds the channel's whole history, as a channel without
// acknowledgements serves: every booking version that path has ever answered (from its response
// file, the market or the usual empty answer), in the order first answered, then the answer's
// new ones. The history is kept from the start whether re-serving or not, so that a
// NAME.reserve file created later re-serves what was answered before it.
//
// --market FILE: the channels named in FILE keep the inventory they are sent and sell from it
// (see Market.h); their UpdateInventory and GetBooking are answered by the market, before any
// response file. FILE holds "key=value" lines ("#" starts a comment):
//   channels=availpro:AP,chamonix-resa:CR   each channel's path and booking-identifier prefix
//   rate=30                                 stays each channel tries to sell per hour
//   seed=1                                  the random source of the sales
//   days=60                                 nights on sale, from today
//   trace=FILE                              the market's trace (relative: to DIR)
//   stock=5                                 seconds between two lines of the channels' stock
//   stop=1800                               seconds after which the simulator ends by itself
//   arrivals=even                           even (each second, the rate's share) or poisson
//   lead=0                                  mean nights from today to a guest's arrival (0: uniform)
//   delay=0                                 seconds before a channel applies an upload it received
//   reserve=0                               1: every GetBooking answer serves the history again

#include "tools/simulator/ChannelSimulator.h"
#include "tools/simulator/Market.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

using velmora::sim::ChannelSimulator;
using velmora::sim::Market;
using velmora::sim::RecordedRequest;
using velmora::sim::SimulatedResponse;

namespace {

int usage() {
    std::fprintf(stderr, "usage: velmora-simulator --port N --dir DIR [--certificate CERT.pem --key KEY.pem] "
                         "[--market FILE] [--reserve]\n");
    return 2;
}

QString fileNameOf(const QString &path) {
    QString name = path.mid(path.startsWith(QLatin1Char('/')) ? 1 : 0);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("index") : name;
}

std::optional<QByteArray> readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Answers from DIR/responses and writes every request to DIR/received.
class FileResponder {
public:
    explicit FileResponder(const QString &folder)
        : m_responses(folder + QStringLiteral("/responses"))
        , m_received(folder + QStringLiteral("/received")) {
        static const QRegularExpression numbered(QStringLiteral("^(\\d{4,})_"));
        for (const QString &entry : m_received.entryList(QDir::Files)) {
            const QRegularExpressionMatch match = numbered.match(entry);
            if (match.hasMatch())
                m_count = std::max(m_count, match.captured(1).toInt());
        }
    }

    std::optional<SimulatedResponse> operator()(const RecordedRequest &request) {
        const QString name = fileNameOf(request.path);
        record(name, request);
        const std::optional<QByteArray> body = readFile(m_responses.filePath(name));
        const bool reserve = QFile::exists(m_responses.filePath(name + QStringLiteral(".reserve")));
        if (!body) {
            if (!reserve)
                return std::nullopt;
            SimulatedResponse usual = velmora::sim::SimulatorState::defaultResponse(request.path);
            usual.reserve = true;
            return usual;
        }
        SimulatedResponse response;
        response.reserve = reserve;
        response.body = *body;
        response.contentType =
            body->trimmed().startsWith('<') ? "text/xml; charset=utf-8" : "text/plain; charset=utf-8";
        if (const auto status = readFile(m_responses.filePath(name + QStringLiteral(".status")))) {
            const QByteArray line = status->trimmed();
            const qsizetype space = line.indexOf(' ');
            response.status = (space < 0 ? line : line.left(space)).toInt();
            response.reason = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
            if (response.status < 100 || response.status > 999)
                response.status = 500;
        }
        if (const auto delay = readFile(m_responses.filePath(name + QStringLiteral(".delay"))))
            response.delayMs = delay->trimmed().toInt();
        if (const auto trickle = readFile(m_responses.filePath(name + QStringLiteral(".trickle"))))
            response.trickleMs = trickle->trimmed().toInt();
        if (const auto location = readFile(m_responses.filePath(name + QStringLiteral(".location"))))
            response.headers.append({"Location", location->trimmed()});
        response.endless = QFile::exists(m_responses.filePath(name + QStringLiteral(".endless")));
        return response;
    }

private:
    void record(const QString &name, const RecordedRequest &request) {
        std::lock_guard lock(m_mutex);
        const QString base =
            m_received.filePath(QStringLiteral("%1_%2").arg(++m_count, 4, 10, QLatin1Char('0')).arg(name));
        QFile body(base);
        if (body.open(QIODevice::WriteOnly | QIODevice::Truncate))
            body.write(request.body);
        QFile query(base + QStringLiteral(".query"));
        if (query.open(QIODevice::WriteOnly | QIODevice::Truncate))
            query.write(request.query.toLatin1());
    }

    QDir m_responses;
    QDir m_received;
    std::mutex m_mutex;
    int m_count = 0;
};

// The market's settings, from the --market file.
struct MarketSettings {
    QList<QPair<QString, QString>> channels;
    double ratePerHour = 30;
    unsigned seed = 1;
    int days = 60;
    QString trace;
    int stockSeconds = 5;
    int stopSeconds = 1800;
    Market::Options options;
};

MarketSettings readMarketSettings(const QString &path, const QString &folder) {
    const std::optional<QByteArray> content = readFile(path);
    if (!content)
        throw std::runtime_error("cannot read the market file " + path.toStdString());
    MarketSettings settings;
    for (const QString &raw : QString::fromUtf8(*content).split(QLatin1Char('\n'))) {
        const QString line = raw.section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = line.section(QLatin1Char('='), 1).trimmed();
        bool ok = true;
        if (key == QLatin1String("channels")) {
            for (const QString &channel : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                settings.channels.append({channel.section(QLatin1Char(':'), 0, 0).trimmed(),
                                          channel.section(QLatin1Char(':'), 1).trimmed()});
        } else if (key == QLatin1String("rate")) {
            settings.ratePerHour = value.toDouble(&ok);
        } else if (key == QLatin1String("seed")) {
            settings.seed = value.toUInt(&ok);
        } else if (key == QLatin1String("days")) {
            settings.days = value.toInt(&ok);
        } else if (key == QLatin1String("trace")) {
            settings.trace = QDir(folder).absoluteFilePath(value);
        } else if (key == QLatin1String("stock")) {
            settings.stockSeconds = value.toInt(&ok);
        } else if (key == QLatin1String("stop")) {
            settings.stopSeconds = value.toInt(&ok);
        } else if (key == QLatin1String("arrivals")) {
            ok = value == QLatin1String("poisson") || value == QLatin1String("even");
            settings.options.poisson = value == QLatin1String("poisson");
        } else if (key == QLatin1String("lead")) {
            settings.options.leadMean = value.toDouble(&ok);
        } else if (key == QLatin1String("delay")) {
            settings.options.channelDelayMs = int(value.toDouble(&ok) * 1000);
        } else if (key == QLatin1String("reserve")) {
            ok = value == QLatin1String("1") || value == QLatin1String("0");
            settings.options.reserve = value == QLatin1String("1");
        } else {
            throw std::runtime_error("market file: unknown key " + key.toStdString());
        }
        if (!ok)
            throw std::runtime_error("market file: unreadable value of " + key.toStdString());
    }
    if (settings.channels.isEmpty() || settings.days < 1 || settings.days > 730 || settings.ratePerHour < 0 ||
        settings.ratePerHour > 36000 || settings.stockSeconds < 1 || settings.stopSeconds < 1 ||
        settings.options.leadMean < 0 || settings.options.channelDelayMs < 0 ||
        settings.options.channelDelayMs > 3600 * 1000)
        throw std::runtime_error("market file: channels, days (1 to 730), rate (0 to 36000), stock, stop, "
                                 "lead or delay (0 to 3600) out of range");
    return settings;
}

// Sells once a second until a stop signal or the market's end.
void runMarket(Market &market, const MarketSettings &settings, const sigset_t &stopSignals) {
    const QDateTime end = QDateTime::currentDateTime().addSecs(settings.stopSeconds);
    QDateTime nextStock = QDateTime::currentDateTime();
    const timespec second{1, 0};
    while (sigtimedwait(&stopSignals, nullptr, &second) < 0) {
        const QDateTime now = QDateTime::currentDateTime();
        if (now >= end)
            return;
        market.offerSales(settings.ratePerHour / 3600.0, now.date(), settings.days, now);
        if (now >= nextStock) {
            market.traceStock(now.date(), settings.days, now);
            nextStock = now.addSecs(settings.stockSeconds);
        }
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QString port;
    QString folder;
    QString certificate;
    QString key;
    QString marketFile;
    bool reserve = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--reserve")) {
            reserve = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const QString value = QString::fromLocal8Bit(argv[++i]);
        if (argument == QLatin1String("--port"))
            port = value;
        else if (argument == QLatin1String("--dir"))
            folder = value;
        else if (argument == QLatin1String("--certificate"))
            certificate = value;
        else if (argument == QLatin1String("--key"))
            key = value;
        else if (argument == QLatin1String("--market"))
            marketFile = value;
        else
            return usage();
    }
    bool portOk = false;
    const uint portNumber = port.toUInt(&portOk);
    if (!portOk || portNumber > 65535 || folder.isEmpty() || certificate.isEmpty() != key.isEmpty())
        return usage();

    // Blocked before any thread starts, so every thread inherits it and sigwait() alone takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        QDir().mkpath(folder + QStringLiteral("/responses"));
        QDir().mkpath(folder + QStringLiteral("/received"));
        std::unique_ptr<ChannelSimulator> simulator =
            certificate.isEmpty()
                ? std::make_unique<ChannelSimulator>(static_cast<quint16>(portNumber))
                : std::make_unique<ChannelSimulator>(certificate, key, static_cast<quint16>(portNumber));
        auto responder = std::make_shared<FileResponder>(folder);
        std::shared_ptr<Market> market;
        std::optional<MarketSettings> marketSettings;
        if (!marketFile.isEmpty()) {
            marketSettings = readMarketSettings(marketFile, folder);
            market = std::make_shared<Market>(marketSettings->channels, marketSettings->trace);
            market->seed(marketSettings->seed);
            market->setOptions(marketSettings->options);
        }
        // Kept from the start: a NAME.reserve file created later re-serves what came before.
        simulator->setKeepingHistory(true);
        simulator->setReserving(reserve);
        simulator->setResponder([responder, market](const RecordedRequest &request) {
            if (market) {
                if (std::optional<SimulatedResponse> answer = market->respond(request))
                    return answer;
            }
            return (*responder)(request);
        });

        QSaveFile portFile(folder + QStringLiteral("/port"));
        if (!portFile.open(QIODevice::WriteOnly) ||
            portFile.write(QByteArray::number(simulator->port()) + '\n') < 0 || !portFile.commit()) {
            std::fprintf(stderr, "velmora-simulator: cannot write %s/port\n", qPrintable(folder));
            return 1;
        }
        std::printf("listening on %s\n", qPrintable(simulator->baseUrl()));
        std::fflush(stdout);

        if (market) {
            runMarket(*market, *marketSettings, stopSignals);
        } else {
            int signal = 0;
            sigwait(&stopSignals, &signal);
        }
        simulator.reset();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "velmora-simulator: %s\n", error.what());
        return 1;
    }
    return 0;
}
