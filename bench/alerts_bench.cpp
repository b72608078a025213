// Stores one AvailPro answer of 8,000 new bookings, every one on a night the hotel has sold out,
// through the channel module as a run does: HTTP to the channel simulator, the inbox, the store,
// the overbooking check of each booking, the alerts table and the operation log, all in files on
// disk (SQLite). Each booking raises one alert: 8,000 alerts, of which the log writes 100 lines
// and one line that counts the rest. Prints figures; never fails on time.

#include "channels/TdtmMain.h"
#include "common/DataFolder.h"
#include "common/PasswordCipher.h"
#include "support/TestApplication.h"
#include "support/TestDatabase.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QDate>
#include <QElapsedTimer>
#include <cstdio>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int Bookings = 8000;
const QDate Night(2024, 7, 14);

QByteArray answer() {
    QByteArray body = R"(<message><success>ok</success><bookings hotelId="H1">)";
    for (int i = 0; i < Bookings; ++i)
        body +=
            QStringLiteral(
                R"(<booking id="OB-%1" action="Create" totalAmount="95.50" paidAmount="0.00" dueAmount="95.50" )"
                R"(origin="Partner" originId="1" currency="EUR" date="2024-06-01" )"
                R"(lastModificationDate="2024-06-01T10:00:00" paxCount="2">)"
                R"(<customer firstName="Anne" lastName="Martin %1" title="Mme">)"
                R"(<contact email="anne.martin@example.org" phone="+33 4 50 00 00 00" fax="">)"
                R"(<address postalCode="74400" city="Chamonix" country="FR"/></contact></customer>)"
                R"(<rooms><room id="DBL"><stays><stay date="%2" quantity="1" unitPrice="95.50"/></stays>)"
                R"(<guests><guest firstName="Anne" lastName="Martin" title="Mme"/></guests></room></rooms>)"
                R"(</booking>)")
                .arg(i)
                .arg(Night.toString(Qt::ISODate))
                .toUtf8();
    return body + "</bookings></message>";
}

// One DBL room, taken on the night by a stay at the hotel: no room left for any booking.
void soldOutHotel(TestDatabase &db) {
    for (int day = -3; day <= 3; ++day)
        db.exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('%1 00:00:00')")
                    .arg(Night.addDays(day).toString(Qt::ISODate)));
    db.exec("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, dtDebutValiditeChambre, "
            "dtFinValiditeChambre) values (1, '101', 'DBL', '2020-01-01 00:00:00', '2099-01-01 00:00:00')");
    db.exec("insert into t_Partenaire (IdPartenaire, txtNomPartenaire) values (1, 'Agence')");
    db.exec("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour) values (1, 1, 'C')");
    db.exec(QStringLiteral("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, dtFinResa) values "
                           "(1, 1, 1, '%1 00:00:00', '%2 00:00:00')")
                .arg(Night.toString(Qt::ISODate), Night.addDays(1).toString(Qt::ISODate)));
}

} // namespace

int main() {
    ensureApplication();
    TestDatabase db(Engine::SQLite);
    soldOutHotel(db);
    qputenv("VELMORA_DATA_DIR", db.folder().toUtf8());
    resetDataFolderForTesting();
    const std::unique_ptr<TdtmDatabase> hotel = db.openModule();

    sim::ChannelSimulator simulator;
    sim::SimulatedResponse reply;
    reply.body = answer();
    const QString path = sim::ChannelSimulator::getBookingPath(AvailProId);
    simulator.setResponse(path, reply);

    TdtmMain module(*hotel);
    ChannelSettings &settings = module.channelSettings(AvailProId);
    settings.userName = QStringLiteral("user");
    settings.password = encipherPassword(QStringLiteral("secret"), ChannelPasswordKey);
    settings.hotelId = QStringLiteral("H1");
    settings.getBookingUrl = simulator.url(path);
    int notifications = 0;
    int notified = 0;
    module.setAnswerAlertsObserver([&](const QString &, int count, const QString &) {
        ++notifications;
        notified = count;
    });

    QElapsedTimer timer;
    timer.start();
    const BookingCounts counts = module.GetBookings(AvailProId, false, 1);
    const qint64 ms = std::max<qint64>(timer.elapsed(), 1);
    std::printf("SQLite     %d bookings of one answer, %d overbooking alerts (%d notification(s) of %d), "
                "on disk: %lld ms, %.0f bookings/s\n",
                counts.created, counts.overbookingAlerts, notifications, notified, static_cast<long long>(ms),
                counts.created * 1000.0 / ms);
    return counts.created == Bookings && counts.overbookingAlerts == Bookings ? 0 : 1;
}
