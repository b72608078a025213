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

void Market::setOptions(const Options &options) {
    std::lock_guard lock(m_mutex);
    m_options = options;
    for (const auto &[path, target] : m_channels)
        target->setReserve(options.reserve);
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
            int delayMs = 0;
            {
                std::lock_guard lock(m_mutex);
                delayMs = m_options.channelDelayMs;
            }
            const MarketChannel::Counts applied =
                target->applyInventoryUpdate(request.body, delayMs > 0 ? now.addMSecs(delayMs) : QDateTime());
            response.body = "<message><success>OK</success></message>";
            trace(now, path + QStringLiteral("\tupdate\t%1").arg(countsIn(request.body)));
            traceCounts(now, path, applied);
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
    for (const auto &[path, target] : m_channels)
        for (const MarketChannel::Counts &counts : target->applyDue(when)) {
            int size = 0;
            for (const QMap<QDate, int> &nights : counts)
                size += int(nights.size());
            trace(when, path + QStringLiteral("\tapplied\t%1").arg(size));
            traceCounts(when, path, counts);
        }
    Options options;
    {
        std::lock_guard lock(m_mutex);
        options = m_options;
    }
    const auto offer = [&](const QString &path, MarketChannel &target) {
        std::optional<MarketSale> sale;
        MarketStay tried;
        {
            std::lock_guard lock(m_mutex);
            sale = target.trySell(m_random, first, days, when, options.leadMean, &tried);
        }
        if (sale)
            trace(when,
                  QStringLiteral("%1\tsale\t%2\t%3\t%4\t%5")
                      .arg(path, sale->id, sale->type, sale->arrival.toString(QStringLiteral("yyyy-MM-dd")))
                      .arg(sale->nights));
        else if (!tried.type.isEmpty())
            trace(when, QStringLiteral("%1\trefused\t%2\t%3\t%4")
                            .arg(path, tried.type, tried.arrival.toString(QStringLiteral("yyyy-MM-dd")))
                            .arg(tried.nights));
    };
    if (options.poisson) {
        for (const auto &[path, target] : m_channels) {
            int guests = 0;
            {
                std::lock_guard lock(m_mutex);
                guests = chances > 0 ? std::poisson_distribution<int>(chances)(m_random) : 0;
            }
            for (int guest = 0; guest < guests; ++guest)
                offer(path, *target);
        }
        return;
    }
    // Above 1, several guests may try in the same second.
    for (double remaining = chances; remaining > 0; remaining -= 1) {
        for (const auto &[path, target] : m_channels) {
            bool comes = false;
            {
                std::lock_guard lock(m_mutex);
                comes = std::uniform_real_distribution<double>(0, 1)(m_random) < remaining;
            }
            if (comes)
                offer(path, *target);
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

void Market::traceCounts(const QDateTime &when, const QString &path, const MarketChannel::Counts &counts) {
    for (auto type = counts.cbegin(); type != counts.cend(); ++type)
        for (auto night = type->cbegin(); night != type->cend(); ++night)
            trace(when, QStringLiteral("%1\tset\t%2\t%3\t%4")
                            .arg(path, type.key(), night.key().toString(QStringLiteral("yyyy-MM-dd")))
                            .arg(night.value()));
}

void Market::trace(const QDateTime &when, const QString &line) {
    std::lock_guard lock(m_mutex);
    if (!m_trace.isOpen())
        return;
    m_trace.write(QByteArray::number(when.toMSecsSinceEpoch()) + '\t' + line.toUtf8() + '\n');
    m_trace.flush();
}

} // namespace velmora::sim
