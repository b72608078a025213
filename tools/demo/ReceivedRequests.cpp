#include "tools/demo/ReceivedRequests.h"

#include "common/Error.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <pugixml.hpp>

namespace velmora::demo {

namespace {

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString text(const pugi::xml_attribute &attribute) {
    return QString::fromUtf8(attribute.value());
}

pugi::xml_node messageOf(pugi::xml_document &document, const QByteArray &body) {
    const pugi::xml_parse_result parsed = document.load_buffer(body.constData(), body.size());
    if (!parsed)
        throw Error(QStringLiteral("not well-formed XML: %1").arg(QString::fromUtf8(parsed.description())));
    const pugi::xml_node message = document.document_element();
    if (std::string_view(message.name()) != "message")
        throw Error(
            QStringLiteral("root element is <%1>, not <message>").arg(QString::fromUtf8(message.name())));
    return message;
}

} // namespace

QList<ReceivedRequest> readReceivedRequests(const QString &simulatorFolder) {
    static const QRegularExpression numbered(QStringLiteral("^(\\d{4,})_(.+)$"));
    const QDir dir(simulatorFolder + QStringLiteral("/received"));
    QList<ReceivedRequest> requests;
    for (const QString &entry : dir.entryList(QDir::Files, QDir::Name)) {
        if (entry.endsWith(QLatin1String(".query")))
            continue;
        const QRegularExpressionMatch match = numbered.match(entry);
        if (!match.hasMatch())
            continue;
        requests.append({match.captured(1).toInt(), match.captured(2), readAll(dir.filePath(entry)),
                         QString::fromLatin1(readAll(dir.filePath(entry + QStringLiteral(".query"))))});
    }
    std::sort(requests.begin(), requests.end(),
              [](const ReceivedRequest &a, const ReceivedRequest &b) { return a.number < b.number; });
    return requests;
}

InventoryUpload parseInventoryUpload(const QByteArray &body) {
    pugi::xml_document document;
    const pugi::xml_node message = messageOf(document, body);
    InventoryUpload upload;
    const pugi::xml_node authentication = message.child("authentication");
    upload.login = text(authentication.attribute("login"));
    upload.password = text(authentication.attribute("password"));
    const pugi::xml_node update = message.child("inventoryUpdate");
    if (!update)
        throw Error(QStringLiteral("no <inventoryUpdate> element"));
    upload.hotelId = text(update.attribute("hotelId"));
    for (const pugi::xml_node room : update.children("room")) {
        const QString type = text(room.attribute("id"));
        if (!upload.types.contains(type))
            upload.types.append(type);
        QMap<QDate, int> &days = upload.quantities[type];
        for (const pugi::xml_node availability : room.child("inventory").children("availability")) {
            const QString day = text(availability.attribute("date"));
            const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
            bool ok = false;
            const int quantity = text(availability.attribute("quantity")).toInt(&ok);
            if (!date.isValid() || !ok)
                throw Error(QStringLiteral("room %1: unreadable availability date=\"%2\" quantity=\"%3\"")
                                .arg(type, day, text(availability.attribute("quantity"))));
            if (days.contains(date))
                throw Error(QStringLiteral("room %1: day %2 sent twice").arg(type, day));
            days.insert(date, quantity);
            ++upload.availabilityCount;
        }
    }
    return upload;
}

BookingQuery parseBookingQuery(const QByteArray &body) {
    pugi::xml_document document;
    const pugi::xml_node message = messageOf(document, body);
    const pugi::xml_node authentication = message.child("authentication");
    return {text(authentication.attribute("login")), text(authentication.attribute("password")),
            text(message.child("bookings").attribute("hotelId"))};
}

QString queryValue(const QString &query, const QString &key) {
    for (const QString &pair : query.split(QLatin1Char('&'))) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? pair : pair.left(equals);
        if (name == key) {
            QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1).toLatin1();
            value.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        }
    }
    return {};
}

} // namespace velmora::demo
