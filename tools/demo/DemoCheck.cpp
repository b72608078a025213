#include "tools/demo/DemoCheck.h"

#include "common/PasswordCipher.h"
#include "tools/demo/ExpectedOutcome.h"
#include "tools/demo/ReceivedRequests.h"
#include "tools/demo/StoredResults.h"

#include <QFileInfo>
#include <QMap>
#include <cmath>

namespace velmora::demo {

namespace {

QString pathOf(const QString &channel) {
    return channel == QLatin1String("AVAILPRO") ? QStringLiteral("availpro")
                                                : QStringLiteral("chamonix-resa");
}

QString dayText(const QDate &day) {
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString momentText(const QDateTime &value) {
    return value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("(none)");
}

void checkCredentials(const QString &what, const ExpectedChannel &channel, const QString &login,
                      const QString &password, const QString &hotelId, QStringList &differences) {
    if (login != channel.login)
        differences << QStringLiteral("%1: login \"%2\", expected \"%3\"").arg(what, login, channel.login);
    // Compared in stored form, so that neither password is ever printed.
    if (EncipherPassword(password, ChannelPasswordKey) != channel.storedPassword)
        differences << QStringLiteral("%1: the password sent is not the channel's password").arg(what);
    if (hotelId != channel.hotelId)
        differences
            << QStringLiteral("%1: hotel \"%2\", expected \"%3\"").arg(what, hotelId, channel.hotelId);
}

void checkLog(const QString &folder, QStringList &differences) {
    const QString logFile = folder + QStringLiteral("/Log/Log.db");
    if (!QFileInfo::exists(logFile)) {
        differences << QStringLiteral("no operation log: the program has not run on this folder");
        return;
    }
    bool ended = false;
    for (const LogLine &line : readLastRunLog(logFile)) {
        if (line.text.startsWith(QLatin1String("Erreur")))
            differences << QStringLiteral("log: %1").arg(line.text);
        ended = ended || line.text == QStringLiteral("Fin de la mise à jour");
    }
    if (!ended)
        differences << QStringLiteral("log: no line \"Fin de la mise à jour\": the update run did not end");
}

void checkUploads(const ExpectedOutcome &expected, const ExpectedChannel &channel,
                  const QList<ReceivedRequest> &requests, QStringList &differences) {
    QStringList types;
    QMap<QString, QMap<QDate, int>> wanted;
    for (const ExpectedAvailability &a : expected.availability) {
        if (a.channel != channel.channel)
            continue;
        if (!types.contains(a.type))
            types << a.type;
        wanted[a.type].insert(a.date, a.quantity);
    }

    const QString name = pathOf(channel.channel) + QStringLiteral("_UpdateInventory");
    int seen = 0;
    for (const ReceivedRequest &request : requests) {
        if (request.name != name)
            continue;
        const QString what =
            QStringLiteral("%1 UpdateInventory #%2").arg(channel.channel).arg(request.number);
        const bool first = seen++ == 0;
        InventoryUpload upload;
        try {
            upload = parseInventoryUpload(request.body);
        } catch (const std::exception &e) {
            differences << QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what()));
            continue;
        }
        checkCredentials(what, channel, upload.login, upload.password, upload.hotelId, differences);
        if (first && upload.types != types)
            differences << QStringLiteral("%1: room types sent %2, expected %3")
                               .arg(what, upload.types.join(QLatin1Char(',')), types.join(QLatin1Char(',')));
        for (const QString &type : upload.types) {
            const QMap<QDate, int> &sent = upload.quantities.value(type);
            for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
                if (!wanted.value(type).contains(it.key()))
                    differences << QStringLiteral("%1: %2 on %3 sent (%4), but it is outside the window")
                                       .arg(what, type, dayText(it.key()))
                                       .arg(it.value());
                else if (wanted.value(type).value(it.key()) != it.value())
                    differences << QStringLiteral("%1: %2 on %3: %4 free sent, %5 expected")
                                       .arg(what, type, dayText(it.key()))
                                       .arg(it.value())
                                       .arg(wanted.value(type).value(it.key()));
            }
        }
        if (!first)
            continue;
        // The first upload of a day is never optimised: every day of every type must be there.
        for (auto type = wanted.cbegin(); type != wanted.cend(); ++type)
            for (auto day = type->cbegin(); day != type->cend(); ++day)
                if (!upload.quantities.value(type.key()).contains(day.key()))
                    differences << QStringLiteral("%1: %2 on %3 missing (%4 free expected)")
                                       .arg(what, type.key(), dayText(day.key()))
                                       .arg(day.value());
    }
    if (seen == 0)
        differences << QStringLiteral("%1 received no UpdateInventory").arg(channel.channel);
}

void checkBookingQueries(const ExpectedChannel &channel, const QList<ReceivedRequest> &requests,
                         QStringList &differences) {
    const QString name = pathOf(channel.channel) + QStringLiteral("_GetBooking");
    int seen = 0;
    for (const ReceivedRequest &request : requests) {
        if (request.name != name)
            continue;
        ++seen;
        const QString what = QStringLiteral("%1 GetBooking #%2").arg(channel.channel).arg(request.number);
        try {
            const BookingQuery query = parseBookingQuery(request.body);
            checkCredentials(what, channel, query.login, query.password, query.hotelId, differences);
        } catch (const std::exception &e) {
            differences << QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what()));
        }
    }
    if (seen == 0)
        differences << QStringLiteral("%1 received no GetBooking").arg(channel.channel);
}

void checkServerRequests(const ExpectedOutcome &expected, const QList<ReceivedRequest> &requests,
                         QStringList &differences) {
    const ReceivedRequest *config = nullptr;
    const ReceivedRequest *report = nullptr;
    for (const ReceivedRequest &request : requests) {
        if (request.name == QLatin1String("Php_Velmora.GetConfig.php"))
            config = &request;
        else if (request.name == QLatin1String("Php_Velmora.SetUpdate.php"))
            report = &request;
    }
    if (!config)
        differences << QStringLiteral("the configuration was never downloaded");
    else if (queryValue(config->query, QStringLiteral("ID")) != expected.customerId)
        differences << QStringLiteral("configuration download: ID=%1, expected %2")
                           .arg(queryValue(config->query, QStringLiteral("ID")), expected.customerId);
    if (!report) {
        differences << QStringLiteral("the run was never reported to the maker's server");
        return;
    }
    const QList<QPair<QString, int>> counters{{QStringLiteral("CREATED"), expected.created},
                                              {QStringLiteral("MODIFIED"), expected.modified},
                                              {QStringLiteral("CANCELLED"), expected.cancelled}};
    for (const auto &[key, value] : counters) {
        const QString sent = queryValue(report->query, key);
        if (sent != QString::number(value))
            differences << QStringLiteral("counter report: %1=%2, expected %3").arg(key, sent).arg(value);
    }
    const QString error = queryValue(report->query, QStringLiteral("ERROR"));
    if (!error.isEmpty())
        differences << QStringLiteral("counter report: ERROR=%1, expected none").arg(error);
}

void compare(QStringList &differences, const QString &what, const QString &field, const QString &stored,
             const QString &wanted) {
    if (stored != wanted)
        differences << QStringLiteral("%1: %2 \"%3\", expected \"%4\"").arg(what, field, stored, wanted);
}

void checkStays(const QString &folder, const ExpectedOutcome &expected, QStringList &differences) {
    const QList<StoredStay> stored = readStoredStays(folder + QStringLiteral("/Hotel.db"));
    if (stored.size() != expected.stays.size())
        differences << QStringLiteral("t_SejourInternet holds %1 rows, expected %2")
                           .arg(stored.size())
                           .arg(expected.stays.size());
    const qsizetype count = std::min(stored.size(), expected.stays.size());
    for (qsizetype i = 0; i < count; ++i) {
        const StoredStay &s = stored[i];
        const ExpectedStay &e = expected.stays[i];
        const QString what =
            QStringLiteral("t_SejourInternet row %1 (Id %2, %3)").arg(i + 1).arg(s.id).arg(e.reference);
        compare(differences, what, QStringLiteral("reference"), s.reference, e.reference);
        compare(differences, what, QStringLiteral("action"), s.action, e.action);
        compare(differences, what, QStringLiteral("active"), s.active ? "1" : "0", e.active ? "1" : "0");
        compare(differences, what, QStringLiteral("name"), s.name, e.name);
        compare(differences, what, QStringLiteral("start"), momentText(s.start), momentText(e.start));
        compare(differences, what, QStringLiteral("end"), momentText(s.end), momentText(e.end));
        compare(differences, what, QStringLiteral("last modification"), momentText(s.modified),
                momentText(e.modified));
        compare(differences, what, QStringLiteral("channel"), s.distributor, e.distributor);
        compare(differences, what, QStringLiteral("partner"), s.partner, e.partner);
        compare(differences, what, QStringLiteral("room type column"), QString::number(s.roomType),
                QString::number(e.roomType));
        if (std::abs(s.total - e.total) > 0.005)
            compare(differences, what, QStringLiteral("total"), QString::number(s.total, 'f', 2),
                    QString::number(e.total, 'f', 2));
        if (std::abs(s.paid - e.paid) > 0.005)
            compare(differences, what, QStringLiteral("paid"), QString::number(s.paid, 'f', 2),
                    QString::number(e.paid, 'f', 2));
        if (!s.hasBookingText)
            differences << QStringLiteral("%1: the booking's XML text is missing").arg(what);
    }
    for (qsizetype i = count; i < expected.stays.size(); ++i)
        differences << QStringLiteral("t_SejourInternet: missing row for %1 %2 (%3)")
                           .arg(expected.stays[i].channel, expected.stays[i].reference,
                                expected.stays[i].action);
    for (qsizetype i = count; i < stored.size(); ++i)
        differences << QStringLiteral("t_SejourInternet: unexpected row Id %1 %2 (%3)")
                           .arg(stored[i].id)
                           .arg(stored[i].reference, stored[i].action);
}

} // namespace

QStringList checkDemoFolder(const QString &folder) {
    const ExpectedOutcome expected = ExpectedOutcome::read(folder + QStringLiteral("/expected.txt"));
    QStringList differences;
    if (expected.today != QDate::currentDate())
        differences << QStringLiteral(
                           "the folder was made for %1 and today is %2: availability depends on the "
                           "day, create a fresh demo folder")
                           .arg(dayText(expected.today), dayText(QDate::currentDate()));
    checkLog(folder, differences);
    const QList<ReceivedRequest> requests = readReceivedRequests(folder + QStringLiteral("/sim"));
    for (const ExpectedChannel &channel : expected.channels) {
        checkUploads(expected, channel, requests, differences);
        checkBookingQueries(channel, requests, differences);
    }
    checkServerRequests(expected, requests, differences);
    checkStays(folder, expected, differences);
    return differences;
}

} // namespace velmora::demo
