#include "tools/simulator/Market.h"

#include <pugixml.hpp>
#include <stdexcept>

namespace velmora::sim {

namespace {

// The channel's path from "/availpro/UpdateInventory", with the operation's name.
QPair<QString, QString> split(const QString &path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return {};
    return {parts.at(0).toLower(), parts.at(1)};
}

QString hotelIdOf(const QByteArray &body) {
    pugi::xml_document document;
    if (!document.load_buffer(body.constData(), body.size()))
        return {};
    return QString::fromUtf8(document.child("message").child("bookings").attribute("hotelId").value());
}

int countsIn(const QByteArray &body) {
    pugi::xml_document document;
    document.load_buffer(body.constData(), body.size());
    int count = 0;
    for (const pugi::xml_node room : document.child("message").child("inventoryUpdate").children("room"))
        for ([[maybe_unused]] const pugi::xml_node a : room.child("inventory").children("availability"))
            ++count;
    return count;
}

} // namespace

Market::Market(const QList<QPair<QString, QString>> &channels, const QString &traceFile)
    : m_trace(traceFile) {
    for (const auto &[path, prefix] : channels)
        m_channels.emplace(path.toLower(), std::make_unique<MarketChannel>(prefix));
    if (!traceFile.isEmpty() && !m_trace.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw std::runtime_error("market: cannot open the trace " + traceFile.toStdString());
}

MarketChannel *Market::channel(const QString &path) {
    const auto found = m_channels.find(path.toLower());
    return found == m_channels.end() ? nullptr : found->second.get();
}

void Market::seed(unsigned value) {
    std::lock_guard lock(m_mutex);
    m_random.seed(value);
}

std::optional<SimulatedResponse> Market::respond(const RecordedRequest &request) {
    const auto [path, operation] = split(request.path);
    MarketChannel *target = channel(path);
    if (!target)
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTime();
    SimulatedResponse response;
    if (operation == QLatin1String("UpdateInventory")) {
        try {
            target->applyInventoryUpdate(request.body);
            response.body = "<message><success>OK</success></message>";
            trace(now, path + QStringLiteral("\tupdate\t%1").arg(countsIn(request.body)));
        } catch (const std::exception &error) {
            response.body = "<message><failure type=\"Inventory\" message=\"" +
                            QString::fromUtf8(error.what()).toHtmlEscaped().toUtf8() +
                            "\"><comment/></failure></message>";
            trace(now, path + QStringLiteral("\trejected"));
        }
        return response;
    }
    if (operation == QLatin1String("GetBooking")) {
        response.body = target->takeBookings(hotelIdOf(request.body));
        trace(now, path + QStringLiteral("\tdownload\t%1").arg(response.body.count("<booking ")));
        return response;
    }
    return std::nullopt;
}

void Market::offerSales(double chances, const QDate &first, int days, const QDateTime &when) {
    // Above 1, several guests may try in the same second.
    for (double remaining = chances; remaining > 0; remaining -= 1) {
        for (const auto &[path, target] : m_channels) {
            std::optional<MarketSale> sale;
            {
                std::lock_guard lock(m_mutex);
                if (std::uniform_real_distribution<double>(0, 1)(m_random) >= remaining)
                    continue;
                sale = target->trySell(m_random, first, days, when);
            }
            if (sale)
                trace(when, QStringLiteral("%1\tsale\t%2\t%3\t%4\t%5")
                                .arg(path, sale->id, sale->type,
                                     sale->arrival.toString(QStringLiteral("yyyy-MM-dd")))
                                .arg(sale->nights));
        }
    }
}

void Market::traceStock(const QDate &first, int days, const QDateTime &when) {
    for (const auto &[path, target] : m_channels)
        for (const QString &type : target->types())
            trace(when, QStringLiteral("%1\tstock\t%2\t%3")
                            .arg(path, type)
                            .arg(target->inventoryTotal(type, first, days)));
}

void Market::trace(const QDateTime &when, const QString &line) {
    std::lock_guard lock(m_mutex);
    if (!m_trace.isOpen())
        return;
    m_trace.write(QByteArray::number(when.toMSecsSinceEpoch()) + '\t' + line.toUtf8() + '\n');
    m_trace.flush();
}

} // namespace velmora::sim
