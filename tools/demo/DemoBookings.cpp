/*
 * Builds fixed sample bookings for the demo's simulated channels and writes them as the XML answer
 * to a GetBooking request. generateDemoBookings returns one of two hard-coded lists, chosen by
 * channel code, and frontDeskConflictBooking adds a single extra booking on a room and night the
 * caller chooses. Every date is derived from the caller's today and now, so a folder made on any
 * day gets arrivals and modification times near that day. bookingResponseXml walks a list in
 * order, writes one booking element per entry with pugixml and returns the document as UTF-8
 * bytes. The anonymous-namespace helpers format dates and fill stays either night by night or as
 * one period.
 */
#include "tools/demo/DemoBookings.h"

#include <pugixml.hpp>
#include <sstream>

namespace velmora::demo {

namespace {

// Date-only text used for stay dates, from and to.
QString day(const QDate &date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Local timestamp with no zone and no fractional seconds, e.g. 09:12:40 three days before today
// becomes that day's date followed by "T09:12:40". It is used for both date and
// lastModificationDate.
QString moment(const QDateTime &when) {
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// One night per stay element, as AvailPro sends them.
QList<DemoStayNight> nightly(const QDate &arrival, int nights, const QString &price) {
    // Each entry sets only date, with quantity 1 and the same unit price. An arrival D with 2
    // nights gives D and D+1; zero or negative nights gives an empty list.
    QList<DemoStayNight> list;
    for (int i = 0; i < nights; ++i)
        list.append({day(arrival.addDays(i)), {}, {}, 1, price});
    return list;
}

// One period per stay element, as Chamonix-Resa sends them ("to" is the last night), for one
// room: the quantity counts rooms, not nights.
QList<DemoStayNight> period(const QDate &arrival, int nights, const QString &price) {
    // A single entry spanning the stay: arrival D+3 with 3 nights gives from D+3 to D+5. This
    // needs at least one night for "to" to fall on or after "from".
    return {{{}, day(arrival), day(arrival.addDays(nights - 1)), 1, price}};
}

// Fills only the fields shared by every booking on this channel. Callers then set the amounts,
// customer, room and stays.
DemoBooking availPro(const QString &id, const QString &action, const QDateTime &modified) {
    DemoBooking b;
    b.channel = QStringLiteral("AVAILPRO");
    b.id = id;
    b.action = action;
    b.lastModificationDate = moment(modified);
    return b;
}

QList<DemoBooking> availProBookings(const QDate &today, const QDateTime &now) {
    // All three creations are stamped from 09:12:40 three days ago: the second one hour later and
    // the third a day later, so their modification times rise in list order.
    const QDateTime base(today.addDays(-3), QTime(9, 12, 40));
    QList<DemoBooking> list;

    // Two nights a week from today at 119.00 each: 2 × 119.00 = 238.00, with nothing paid yet.
    DemoBooking first = availPro(QStringLiteral("A-1001"), QStringLiteral("Create"), base);
    first.totalAmount = QStringLiteral("238.00");
    first.paidAmount = QStringLiteral("0.00");
    first.dueAmount = QStringLiteral("238.00");
    first.origin = QStringLiteral("Booking.com");
    first.date = first.lastModificationDate;
    first.title = QStringLiteral("M.");
    first.firstName = QStringLiteral("Jean");
    first.lastName = QStringLiteral("Moreau");
    first.email = QStringLiteral("jean.moreau@example.org");
    first.phone = QStringLiteral("+33 4 72 00 00 01");
    first.postalCode = QStringLiteral("69002");
    first.city = QStringLiteral("Lyon");
    first.country = QStringLiteral("FR");
    first.cardNumber = QStringLiteral("4111111111111111");
    first.cardHolder = QStringLiteral("JEAN MOREAU");
    first.cardExpiry = QStringLiteral("09/27");
    first.cardType = QStringLiteral("VISA");
    first.comment = QStringLiteral("Arrivée tardive, vers 22 h.");
    first.roomId = QStringLiteral("AP-STD");
    first.nights = nightly(today.addDays(7), 2, QStringLiteral("119.00"));
    first.guests = {{QStringLiteral("M."), QStringLiteral("Jean"), QStringLiteral("Moreau")},
                    {QStringLiteral("Mme"), QStringLiteral("Claire"), QStringLiteral("Moreau")}};
    first.distributorComment = QStringLiteral("Chambre non-fumeur demandée");
    list.append(first);

    // Three nights at 177.00 = 531.00. One night's price is paid, leaving 531.00 − 177.00 = 354.00
    // due.
    DemoBooking second = availPro(QStringLiteral("A-1002"), QStringLiteral("Create"), base.addSecs(3600));
    second.totalAmount = QStringLiteral("531.00");
    second.paidAmount = QStringLiteral("177.00");
    second.dueAmount = QStringLiteral("354.00");
    second.origin = QStringLiteral("Expedia");
    second.date = second.lastModificationDate;
    second.title = QStringLiteral("Mme");
    second.firstName = QStringLiteral("Sophie");
    second.lastName = QStringLiteral("Laurent");
    second.email = QStringLiteral("s.laurent@example.com");
    second.phone = QStringLiteral("+33 6 00 00 00 02");
    second.postalCode = QStringLiteral("75011");
    second.city = QStringLiteral("Paris");
    second.country = QStringLiteral("FR");
    second.cardNumber = QStringLiteral("5555555555554444");
    second.cardHolder = QStringLiteral("SOPHIE LAURENT");
    second.cardExpiry = QStringLiteral("03/26");
    second.cardType = QStringLiteral("MASTERCARD");
    second.roomId = QStringLiteral("AP-SUP");
    second.nights = nightly(today.addDays(8), 3, QStringLiteral("177.00"));
    second.guests = {{QStringLiteral("Mme"), QStringLiteral("Sophie"), QStringLiteral("Laurent")}};
    // Overrides the default of 2 so the head count matches the single named guest.
    second.paxCount = 1;
    list.append(second);

    // Sold by AvailPro itself, to a guest who gave no first name.
    DemoBooking third = availPro(QStringLiteral("A-1003"), QStringLiteral("Create"), base.addDays(1));
    // One night at 99.50, paid in full, so due is 0.00. No card fields are set, so the XML will
    // carry no creditCard element.
    third.totalAmount = QStringLiteral("99.50");
    third.paidAmount = QStringLiteral("99.50");
    third.dueAmount = QStringLiteral("0.00");
    third.origin = QStringLiteral("AvailPro");
    third.date = third.lastModificationDate;
    third.lastName = QStringLiteral("Martin");
    third.email = QStringLiteral("martin@example.net");
    third.country = QStringLiteral("BE");
    third.roomId = QStringLiteral("AP-STD");
    third.nights = nightly(today.addDays(20), 1, QStringLiteral("99.50"));
    // Title and first name stay empty, so the guest element is written with empty values for them.
    third.guests = {{{}, {}, QStringLiteral("Martin")}};
    third.paxCount = 1;
    list.append(third);

    // The guest of A-1001 stays one more night.
    DemoBooking modified = first;
    // The copy keeps A-1001's id, first booking date, customer and card. Only the action,
    // modification time, amounts and stays change, so the answer holds two versions of the same
    // booking.
    modified.action = QStringLiteral("Modify");
    // Ninety minutes before now, which is later than every creation, all of them at least two days
    // old. Three nights at 119.00 make 357.00, and 357.00 − 119.00 paid leaves 238.00.
    modified.lastModificationDate = moment(now.addSecs(-5400));
    modified.totalAmount = QStringLiteral("357.00");
    modified.paidAmount = QStringLiteral("119.00");
    modified.dueAmount = QStringLiteral("238.00");
    modified.nights = nightly(today.addDays(7), 3, QStringLiteral("119.00"));
    list.append(modified);

    // Thirty minutes before now, so the cancellation is the newest version. Total and due drop to
    // zero, while paid keeps the 177.00 copied from the creation.
    DemoBooking cancelled = second;
    cancelled.action = QStringLiteral("Cancel");
    cancelled.lastModificationDate = moment(now.addSecs(-1800));
    cancelled.totalAmount = QStringLiteral("0.00");
    cancelled.dueAmount = QStringLiteral("0.00");
    list.append(cancelled);
    return list;
}

// These bookings do not go through availPro(), so each sets its channel by hand. Their stays come
// from period(), giving one stay element per booking.
QList<DemoBooking> chamonixResaBookings(const QDate &today) {
    QList<DemoBooking> list;

    DemoBooking first;
    first.channel = QStringLiteral("CHAMONIX-RESA");
    first.id = QStringLiteral("CR-58114");
    first.action = QStringLiteral("Create");
    // Three nights at 150.00 = 450.00, all paid.
    first.totalAmount = QStringLiteral("450.00");
    first.paidAmount = QStringLiteral("450.00");
    first.dueAmount = QStringLiteral("0.00");
    first.origin = QStringLiteral("Chamonix-Resa");
    first.lastModificationDate = moment(QDateTime(today.addDays(-2), QTime(18, 30, 5)));
    first.date = first.lastModificationDate;
    first.title = QStringLiteral("Mme");
    first.firstName = QStringLiteral("Hélène");
    first.lastName = QStringLiteral("Dupré-Châtelain");
    first.email = QStringLiteral("helene.dupre@example.fr");
    first.phone = QStringLiteral("+41 22 000 00 03");
    first.postalCode = QStringLiteral("1204");
    first.city = QStringLiteral("Genève");
    first.country = QStringLiteral("CH");
    first.cardNumber = QStringLiteral("4000056655665556");
    first.cardHolder = QStringLiteral("HELENE DUPRE-CHATELAIN");
    first.cardExpiry = QStringLiteral("11/28");
    first.cardType = QStringLiteral("VISA");
    first.comment = QStringLiteral("Lit bébé, s'il vous plaît.");
    first.roomId = QStringLiteral("STE");
    first.nights = period(today.addDays(3), 3, QStringLiteral("150.00"));
    first.guests = {{QStringLiteral("Mme"), QStringLiteral("Hélène"), QStringLiteral("Dupré-Châtelain")},
                    {QStringLiteral("M."), QStringLiteral("François"), QStringLiteral("Dupré")}};
    // Three people although only two guests are named.
    first.paxCount = 3;
    first.distributorComment = QStringLiteral("Forfait ski 3 jours inclus");
    list.append(first);

    DemoBooking second;
    second.channel = QStringLiteral("CHAMONIX-RESA");
    second.id = QStringLiteral("CR-58120");
    second.action = QStringLiteral("Create");
    // Two nights at 86.40 = 172.80. Paid is written "0" rather than "0.00", so readers of the
    // answer meet both spellings.
    second.totalAmount = QStringLiteral("172.80");
    second.paidAmount = QStringLiteral("0");
    second.dueAmount = QStringLiteral("172.80");
    second.origin = QStringLiteral("Office de Tourisme de Chamonix");
    second.lastModificationDate = moment(QDateTime(today.addDays(-1), QTime(7, 45, 0)));
    second.date = second.lastModificationDate;
    second.title = QStringLiteral("M.");
    second.firstName = QStringLiteral("Paul");
    second.lastName = QStringLiteral("Girard");
    second.email = QStringLiteral("paul.girard@example.org");
    second.country = QStringLiteral("FR");
    // Its rooms are a standard and a superior room on AvailPro: that channel's uploads cannot tell
    // which one it holds.
    second.roomId = QStringLiteral("DBL");
    second.nights = period(today.addDays(3), 2, QStringLiteral("86.40"));
    second.guests = {{QStringLiteral("M."), QStringLiteral("Paul"), QStringLiteral("Girard")}};
    second.paxCount = 2;
    list.append(second);
    return list;
}

// Every attribute goes through this helper, which converts the text to UTF-8 so accented names
// reach the XML intact. An empty value still produces the attribute, with empty text.
void set(pugi::xml_node node, const char *name, const QString &value) {
    node.append_attribute(name).set_value(value.toUtf8().constData());
}

} // namespace

QList<DemoBooking> generateDemoBookings(const QString &channel, const QDate &today, const QDateTime &now) {
    // Any code other than "AVAILPRO" gets the second list. now is used only by the first list.
    return channel == QLatin1String("AVAILPRO") ? availProBookings(today, now) : chamonixResaBookings(today);
}

// A guest who books on AvailPro the room that the front desk has just sold.
DemoBooking frontDeskConflictBooking(const QString &roomId, const QDate &night, const QDateTime &now) {
    // Uses an id that no generated booking has, stamped five minutes before now, so it reads as a
    // fresh creation after every booking of the first list.
    DemoBooking b = availPro(QStringLiteral("A-1004"), QStringLiteral("Create"), now.addSecs(-300));
    b.totalAmount = QStringLiteral("126.00");
    b.paidAmount = QStringLiteral("0.00");
    b.dueAmount = QStringLiteral("126.00");
    b.origin = QStringLiteral("Booking.com");
    b.date = b.lastModificationDate;
    b.title = QStringLiteral("M.");
    b.firstName = QStringLiteral("Luc");
    b.lastName = QStringLiteral("Bernard");
    b.email = QStringLiteral("luc.bernard@example.org");
    b.country = QStringLiteral("FR");
    // The caller's room code and night: one night at 126.00, all of it due.
    b.roomId = roomId;
    b.nights = nightly(night, 1, QStringLiteral("126.00"));
    b.guests = {{QStringLiteral("M."), QStringLiteral("Luc"), QStringLiteral("Bernard")}};
    b.paxCount = 1;
    return b;
}

// Bookings are written in the order given. Each one gets a customer, exactly one room with its
// stays and guests, and a distributor element.
QByteArray bookingResponseXml(const QString &hotelId, const QList<DemoBooking> &bookings) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node message = document.append_child("message");
    // The success flag comes before the bookings list.
    message.append_child("success").text().set("OK");
    pugi::xml_node list = message.append_child("bookings");
    set(list, "hotelId", hotelId);
    // Pre-incremented, so the first booking gets originId 11 and the second 12. Numbers follow
    // list position, so the two versions of one booking get different originIds.
    int originId = 10;
    for (const DemoBooking &b : bookings) {
        pugi::xml_node booking = list.append_child("booking");
        set(booking, "id", b.id);
        set(booking, "action", b.action);
        set(booking, "totalAmount", b.totalAmount);
        set(booking, "paidAmount", b.paidAmount);
        set(booking, "dueAmount", b.dueAmount);
        set(booking, "origin", b.origin);
        set(booking, "originId", QString::number(++originId));
        set(booking, "currency", b.currency);
        set(booking, "date", b.date);
        set(booking, "lastModificationDate", b.lastModificationDate);
        set(booking, "paxCount", QString::number(b.paxCount));

        pugi::xml_node customer = booking.append_child("customer");
        set(customer, "firstName", b.firstName);
        set(customer, "lastName", b.lastName);
        set(customer, "title", b.title);
        pugi::xml_node contact = customer.append_child("contact");
        set(contact, "email", b.email);
        set(contact, "phone", b.phone);
        set(contact, "fax", {});
        pugi::xml_node address = contact.append_child("address");
        set(address, "postalCode", b.postalCode);
        set(address, "city", b.city);
        set(address, "country", b.country);
        // The card element is written only when a card number exists. Other card fields are not
        // checked.
        if (!b.cardNumber.isEmpty()) {
            pugi::xml_node card = customer.append_child("creditCard");
            set(card, "number", b.cardNumber);
            set(card, "cardHolder", b.cardHolder);
            set(card, "expiryDate", b.cardExpiry);
            set(card, "cardType", b.cardType);
        }
        // The comment element is always present, with empty text when there is no comment.
        customer.append_child("comment").text().set(b.comment.toUtf8().constData());

        // One rooms element holding one room per booking, keyed by the channel's room code.
        pugi::xml_node room = booking.append_child("rooms").append_child("room");
        set(room, "id", b.roomId);
        pugi::xml_node stays = room.append_child("stays");
        for (const DemoStayNight &night : b.nights) {
            pugi::xml_node stay = stays.append_child("stay");
            // Only the fields that are set are written: nightly() entries produce date, and
            // period() entries produce from and to.
            if (!night.date.isEmpty())
                set(stay, "date", night.date);
            if (!night.from.isEmpty())
                set(stay, "from", night.from);
            if (!night.to.isEmpty())
                set(stay, "to", night.to);
            set(stay, "quantity", QString::number(night.quantity));
            set(stay, "unitPrice", night.unitPrice);
        }
        pugi::xml_node guests = room.append_child("guests");
        for (const DemoGuest &g : b.guests) {
            pugi::xml_node guest = guests.append_child("guest");
            set(guest, "firstName", g.firstName);
            set(guest, "lastName", g.lastName);
            set(guest, "title", g.title);
            set(guest, "birthDate", {});
        }
        // The distributor element is always written. Its comment child, named after the origin,
        // appears only when there is a distributor comment.
        pugi::xml_node distributor = booking.append_child("distributor");
        if (!b.distributorComment.isEmpty()) {
            pugi::xml_node comment = distributor.append_child("comment");
            set(comment, "name", b.origin);
            comment.text().set(b.distributorComment.toUtf8().constData());
        }
    }
    // Saved with two-space indentation. The document already starts with a declaration node, which
    // supplies the version and encoding line.
    std::ostringstream out;
    document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

} // namespace velmora::demo
