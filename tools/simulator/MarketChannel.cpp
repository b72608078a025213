#include "tools/simulator/MarketChannel.h"

#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

namespace velmora::sim {

namespace {

const QString DayFormat = QStringLiteral("yyyy-MM-dd");

void set(pugi::xml_node node, const char *name, const QString &value) {
    node.append_attribute(name).set_value(value.toUtf8().constData());
}

} // namespace

MarketChannel::MarketChannel(QString bookingPrefix)
    : m_prefix(std::move(bookingPrefix)) {}

MarketChannel::Counts MarketChannel::applyInventoryUpdate(const QByteArray &body, const QDateTime &due) {
    pugi::xml_document document;
    if (!document.load_buffer(body.constData(), body.size()))
        throw std::runtime_error("market: the inventory update is not well-formed XML");
    const pugi::xml_node update = document.child("message").child("inventoryUpdate");
    if (!update)
        throw std::runtime_error("market: no <message><inventoryUpdate> element");
    // Read everything first, so that a bad count changes nothing.
    Counts received;
    for (const pugi::xml_node room : update.children("room")) {
        const QString type = QString::fromUtf8(room.attribute("id").value());
        for (const pugi::xml_node availability : room.child("inventory").children("availability")) {
            const QDate night =
                QDate::fromString(QString::fromUtf8(availability.attribute("date").value()), DayFormat);
            bool ok = false;
            const int count = QString::fromUtf8(availability.attribute("quantity").value()).toInt(&ok);
            if (type.isEmpty() || !night.isValid() || !ok)
                throw std::runtime_error("market: unreadable availability of room " + type.toStdString());
            received[type][night] = count;
        }
    }
    std::lock_guard lock(m_mutex);
    if (due.isValid()) {
        m_pending.append({due, std::move(received)});
        return {};
    }
    for (auto type = received.cbegin(); type != received.cend(); ++type)
        for (auto night = type->cbegin(); night != type->cend(); ++night)
            m_inventory[type.key()][night.key()] = night.value();
    return received;
}

QList<MarketChannel::Counts> MarketChannel::applyDue(const QDateTime &now) {
    std::lock_guard lock(m_mutex);
    QList<Counts> applied;
    while (!m_pending.isEmpty() && m_pending.first().due <= now) {
        const PendingUpdate update = m_pending.takeFirst();
        for (auto type = update.counts.cbegin(); type != update.counts.cend(); ++type)
            for (auto night = type->cbegin(); night != type->cend(); ++night)
                m_inventory[type.key()][night.key()] = night.value();
        applied.append(update.counts);
    }
    return applied;
}

void MarketChannel::setReserve(bool on) {
    std::lock_guard lock(m_mutex);
    m_reserve = on;
}

std::optional<int> MarketChannel::inventory(const QString &type, const QDate &night) const {
    std::lock_guard lock(m_mutex);
    const auto nights = m_inventory.constFind(type);
    if (nights == m_inventory.cend() || !nights->contains(night))
        return std::nullopt;
    return nights->value(night);
}

int MarketChannel::inventoryTotal(const QString &type, const QDate &first, int days) const {
    std::lock_guard lock(m_mutex);
    const QMap<QDate, int> nights = m_inventory.value(type);
    int total = 0;
    for (int i = 0; i < days; ++i)
        total += nights.value(first.addDays(i));
    return total;
}

QStringList MarketChannel::types() const {
    std::lock_guard lock(m_mutex);
    return m_inventory.keys();
}

std::optional<MarketSale> MarketChannel::sell(const QString &type, const QDate &arrival, int nights,
                                              const QDateTime &when) {
    std::lock_guard lock(m_mutex);
    const auto found = m_inventory.find(type);
    if (found == m_inventory.end() || nights < 1)
        return std::nullopt;
    for (int i = 0; i < nights; ++i)
        if (found->value(arrival.addDays(i)) <= 0)
            return std::nullopt;
    for (int i = 0; i < nights; ++i)
        --(*found)[arrival.addDays(i)];
    MarketSale sale{QStringLiteral("%1-M%2").arg(m_prefix).arg(++m_sold), type, arrival, nights, when};
    m_unsent.append(sale);
    return sale;
}

std::optional<MarketSale> MarketChannel::trySell(std::mt19937 &random, const QDate &first, int days,
                                                 const QDateTime &when, double leadMean, MarketStay *tried) {
    const QStringList known = types();
    if (known.isEmpty() || days < 1)
        return std::nullopt;
    const QString type = known.at(std::uniform_int_distribution<int>(0, int(known.size()) - 1)(random));
    int offset = -1;
    if (leadMean > 0) {
        std::exponential_distribution<double> lead(1.0 / leadMean);
        for (int draw = 0; draw < 100 && (offset < 0 || offset >= days); ++draw)
            offset = int(lead(random));
    }
    if (offset < 0 || offset >= days)
        offset = std::uniform_int_distribution<int>(0, days - 1)(random);
    const QDate arrival = first.addDays(offset);
    const int nights = std::uniform_int_distribution<int>(1, 3)(random);
    if (tried)
        *tried = {type, arrival, nights};
    return sell(type, arrival, nights, when);
}

QByteArray MarketChannel::takeBookings(const QString &hotelId) {
    QList<MarketSale> sales;
    {
        std::lock_guard lock(m_mutex);
        if (m_reserve) {
            m_served += m_unsent;
            sales = m_served;
            m_unsent.clear();
        } else {
            sales.swap(m_unsent);
        }
    }
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node message = document.append_child("message");
    message.append_child("success").text().set("OK");
    pugi::xml_node list = message.append_child("bookings");
    set(list, "hotelId", hotelId);
    for (const MarketSale &sale : sales) {
        const QString price = QStringLiteral("%1.00").arg(100 * sale.nights);
        const QString moment = sale.soldAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        pugi::xml_node booking = list.append_child("booking");
        set(booking, "id", sale.id);
        set(booking, "action", QStringLiteral("Create"));
        set(booking, "totalAmount", price);
        set(booking, "paidAmount", QStringLiteral("0.00"));
        set(booking, "dueAmount", price);
        set(booking, "origin", QStringLiteral("Marché simulé"));
        set(booking, "originId", sale.id.section(QStringLiteral("-M"), -1));
        set(booking, "currency", QStringLiteral("EUR"));
        set(booking, "date", moment);
        set(booking, "lastModificationDate", moment);
        set(booking, "paxCount", QStringLiteral("2"));
        pugi::xml_node customer = booking.append_child("customer");
        set(customer, "firstName", QStringLiteral("Client"));
        set(customer, "lastName", sale.id);
        set(customer, "title", QStringLiteral("M."));
        pugi::xml_node room = booking.append_child("rooms").append_child("room");
        set(room, "id", sale.type);
        pugi::xml_node stays = room.append_child("stays");
        for (int i = 0; i < sale.nights; ++i) {
            pugi::xml_node stay = stays.append_child("stay");
            set(stay, "date", sale.arrival.addDays(i).toString(DayFormat));
            set(stay, "quantity", QStringLiteral("1"));
            set(stay, "unitPrice", QStringLiteral("100.00"));
        }
        pugi::xml_node guest = room.append_child("guests").append_child("guest");
        set(guest, "firstName", QStringLiteral("Client"));
        set(guest, "lastName", sale.id);
        set(guest, "title", QStringLiteral("M."));
    }
    std::ostringstream out;
    document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

} // namespace velmora::sim
