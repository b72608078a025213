#include "tools/simulator/ChannelSimulator.h"

#include "tools/simulator/SimulatorServer.h"
#include "tools/simulator/TlsContext.h"

#include <QFile>
#include <stdexcept>

namespace velmora::sim {

namespace {

QByteArray pemText(const QString &textOrPath) {
    if (textOrPath.trimmed().startsWith(QLatin1String("-----BEGIN")))
        return textOrPath.toUtf8();
    QFile file(textOrPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("simulator: cannot read " + textOrPath.toStdString());
    return file.readAll();
}

} // namespace

ChannelSimulator::ChannelSimulator()
    : ChannelSimulator(quint16(0)) {}

ChannelSimulator::ChannelSimulator(quint16 port)
    : m_server(std::make_unique<SimulatorServer>(m_state, nullptr, port)) {}

ChannelSimulator::ChannelSimulator(const QString &certificatePem, const QString &keyPem, quint16 port)
    : m_server(std::make_unique<SimulatorServer>(
          m_state, std::make_unique<TlsContext>(pemText(certificatePem), pemText(keyPem)), port))
    , m_tls(true) {}

ChannelSimulator::~ChannelSimulator() = default;

quint16 ChannelSimulator::port() const {
    return m_server->port();
}

QString ChannelSimulator::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(port());
}

QString ChannelSimulator::url(const QString &path) const {
    return baseUrl() + path;
}

void ChannelSimulator::setResponse(const QString &path, const SimulatedResponse &response) {
    m_state.setResponse(path, response);
}

void ChannelSimulator::queueResponses(const QString &path, const QList<SimulatedResponse> &responses) {
    m_state.queueResponses(path, responses);
}

void ChannelSimulator::setResponder(Responder responder) {
    m_state.setResponder(std::move(responder));
}

void ChannelSimulator::setReserving(bool on) {
    m_state.setReserving(on);
}

void ChannelSimulator::setKeepingHistory(bool on) {
    m_state.setKeepingHistory(on);
}

QList<RecordedRequest> ChannelSimulator::requests(const QString &path) const {
    return m_state.requests(path);
}

bool ChannelSimulator::waitForRequests(const QString &path, int count, int timeoutMs) const {
    return m_state.waitForRequests(path, count, timeoutMs);
}

void ChannelSimulator::clearRequests() {
    m_state.clearRequests();
}

QString ChannelSimulator::configPath() {
    return QStringLiteral("/Php/Velmora.GetConfig.php");
}

QString ChannelSimulator::reportPath() {
    return QStringLiteral("/Php/Velmora.SetUpdate.php");
}

QString ChannelSimulator::updateInventoryPath(const QString &channel) {
    return QLatin1Char('/') + channel.toLower() + QStringLiteral("/UpdateInventory");
}

QString ChannelSimulator::getBookingPath(const QString &channel) {
    return QLatin1Char('/') + channel.toLower() + QStringLiteral("/GetBooking");
}

} // namespace velmora::sim
