/*
 * Builds a hotel data folder wired to a ChannelSimulator so that update runs talk only to the
 * simulator. The constructor writes the settings file, pointing each channel of channelTable() at
 * simulator URLs, and makes the simulator's configuration answer activate the channels. Static
 * helpers build the XML bodies the simulator returns, and serveKnownBookings installs a fixed set
 * of GetBooking answers. selectOnHotel and sqlOnHotel run SQL straight on the folder's SQLite
 * hotel database, and runLines filters a run's log. The simulator is held by reference, so it must
 * outlive the ShellSetup.
 */
#include "ShellTestSetup.h"

#include "common/ChannelSettings.h"
#include "common/PasswordCipher.h"
#include "support/TestProgram.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

namespace velmora::test {

using sim::ChannelSimulator;

// The folder is created in the initialiser list, so settingsFile() can already name the ini file
// when the body runs.
ShellSetup::ShellSetup(ChannelSimulator &simulator)
    : simulator(simulator)
    , folder(createHotelDataFolder()) {
    // ServerURL is the simulator's base URL, so the program's configuration request reaches the
    // simulator and not a real server.
    QString text = QStringLiteral("[Installation]\nCustomerId=%1\nOwner=%2\nServerURL=%3\n\n[DataModule]\n")
                       .arg(CustomerId, Owner, simulator.baseUrl());
    // Each channel gets its credentials, hotel H1 and the simulator's UpdateInventory and
    // GetBooking URLs under its own keyPrefix. The password "pass-<id>" is stored enciphered with
    // ChannelPasswordKey, the key the program deciphers channel passwords with.
    for (const ChannelDefinition &definition : channelTable()) {
        const QString &channel = definition.id;
        const QString prefix = definition.keyPrefix;
        text +=
            QStringLiteral("%1_UserName=user-%2\n%1_Password=%3\n%1_HotelId=H1\n"
                           "%1_UpdateInventoryURL=%4\n%1_GetBookingURL=%5\n")
                .arg(prefix, channel, encipherPassword(QStringLiteral("pass-") + channel, ChannelPasswordKey),
                     simulator.url(ChannelSimulator::updateInventoryPath(channel)),
                     simulator.url(ChannelSimulator::getBookingPath(channel)));
    }
    // Every channel's checkbox, named from gridKeyName, is ticked and shown, so each channel of
    // the table takes part in a run.
    text += QStringLiteral("\n[FormModules]\n");
    for (const ChannelDefinition &definition : channelTable())
        text += QStringLiteral("cbx%1_Checked=True\ncbx%1_Visible=True\n").arg(definition.gridKeyName);
    QFile file(settingsFile());
    // A failed open throws, so no test goes on with a folder that has no settings.
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the settings file");
    file.write(text.toUtf8());
    // Until a test replaces it, the configuration answer activates both named channels and,
    // through otherChannelsActivated, every other channel of the table.
    sim::SimulatedResponse answer;
    answer.body = configuration(true, true);
    simulator.setResponse(ChannelSimulator::configPath(), answer);
}

namespace {

// A channel that only a test adds to the table is activated with the others.
QByteArray otherChannelsActivated() {
    // Holds the _Activated property of each channel that configuration() does not set from its
    // arguments; with a table of three channels it holds one property.
    QByteArray properties;
    for (const ChannelDefinition &definition : channelTable())
        if (definition.id != ChamonixResaId && definition.id != AvailProId)
            properties +=
                "<Property Key=\"" + definition.keyPrefix.toUtf8() + "_Activated\" Value=\"True\"/>";
    return properties;
}

} // namespace

QByteArray ShellSetup::configuration(bool chamonixResaActive, bool availProActive) {
    // The flags are written as "True" or "False", the same spelling otherChannelsActivated uses.
    const auto flag = [](bool active) { return active ? QByteArray("True") : QByteArray("False"); };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Velmora><Configurations>"
           "<Configuration Id=\"DEFAULT\"><Properties>"
           "<Property Key=\"Chamonix-Resa_Activated\" Value=\"" +
           flag(chamonixResaActive) +
           "\"/>"
           "<Property Key=\"AvailPro_Activated\" Value=\"" +
           flag(availProActive) + "\"/>" + otherChannelsActivated() +
           "</Properties></Configuration></Configurations></Velmora>";
}

// Both answers are HTTP 200 with no headers, one per channel GetBooking path.
void ShellSetup::serveKnownBookings() const {
    simulator.setResponse(
        sim::ChannelSimulator::getBookingPath(AvailProId),
        {200, {}, bookings({{"A1", "Create"}, {"A2", "Create"}, {"A3", "Modify"}, {"A4", "Cancel"}})});
    simulator.setResponse(sim::ChannelSimulator::getBookingPath(ChamonixResaId),
                          {200, {}, bookings({{"C1", "Create"}})});
}

QByteArray ShellSetup::bookings(const QList<QPair<QString, QString>> &idsAndActions) {
    // Every booking gets the same amounts, origin and modification time, so answers differ only by
    // id and action. hotelId H1 matches the HotelId the constructor writes.
    QByteArray body = "<message><bookings hotelId=\"H1\">";
    for (const auto &[id, action] : idsAndActions)
        body += QStringLiteral(R"(<booking id="%1" action="%2" totalAmount="100.00" paidAmount="0" )"
                               R"(origin="Partner" lastModificationDate="2024-05-01T10:00:00"/>)")
                    .arg(id, action)
                    .toUtf8();
    return body + "</bookings></message>";
}

// Each reference becomes a "Create" booking of one room of `type`, with one stay of quantity 1 on
// `night`, written as an ISO date.
QByteArray ShellSetup::roomBookings(const QStringList &references, const QString &type, const QDate &night) {
    QByteArray body = "<message><bookings hotelId=\"H1\">";
    for (const QString &reference : references)
        body +=
            QStringLiteral(R"(<booking id="%1" action="Create" totalAmount="100.00" paidAmount="0" )"
                           R"(origin="Partner" lastModificationDate="2026-12-12T09:00:00">)"
                           R"(<rooms><room id="%2"><stays><stay date="%3" quantity="1" unitPrice="100.00"/>)"
                           R"(</stays></room></rooms></booking>)")
                .arg(reference, type, night.toString(Qt::ISODate))
                .toUtf8();
    return body + "</bookings></message>";
}

void ShellSetup::sqlOnHotel(const QString &sql) const {
    // The values are dropped, but a failing statement still throws through selectOnHotel.
    selectOnHotel(sql);
}

QStringList ShellSetup::selectOnHotel(const QString &sql) const {
    // The connection name includes the folder, so setups on different folders never share a
    // connection; it is removed before returning.
    const QString name = QStringLiteral("edit-") + folder;
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(hotelDatabasePath(folder));
        if (!db.open())
            throw std::runtime_error("cannot open the hotel database");
        QSqlQuery query(db);
        // The driver's error text becomes the exception message, so a failing test shows why its
        // SQL failed.
        if (!query.exec(sql))
            throw std::runtime_error(query.lastError().text().toStdString());
        while (query.next())
            values << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(name);
    return values;
}

// A line is dropped when it starts with some channel id followed by " : ". A line that names a
// channel anywhere else is kept.
QStringList runLines(const QStringList &log) {
    QStringList lines;
    for (const QString &line : log) {
        bool channelLine = false;
        for (const ChannelDefinition &definition : channelTable())
            channelLine = channelLine || line.startsWith(definition.id + QStringLiteral(" : "));
        if (!channelLine)
            lines << line;
    }
    return lines;
}

} // namespace velmora::test
