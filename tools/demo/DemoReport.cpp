#include "tools/demo/DemoReport.h"

#include "tools/demo/DemoFolder.h"
#include "tools/demo/ExpectedOutcome.h"
#include "tools/demo/ReceivedRequests.h"
#include "tools/demo/StoredResults.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <algorithm>

namespace velmora::demo {

namespace {

QString channelOf(const QString &requestName) {
    if (requestName.startsWith(QLatin1String("availpro_")))
        return QStringLiteral("AvailPro");
    if (requestName.startsWith(QLatin1String("chamonix-resa_")))
        return QStringLiteral("Chamonix-Resa");
    return {};
}

QString cell(const QString &text, int width) {
    return text.leftJustified(width, QLatin1Char(' '), true);
}

void printInventory(const InventoryUpload &upload, QTextStream &out) {
    QList<QDate> days;
    for (const auto &perDay : upload.quantities)
        for (auto it = perDay.cbegin(); it != perDay.cend(); ++it)
            if (!days.contains(it.key()))
                days.append(it.key());
    std::sort(days.begin(), days.end());
    int typeWidth = 9;
    for (const QString &type : upload.types)
        typeWidth = std::max(typeWidth, int(type.size()) + 2);

    out << "      " << cell(QStringLiteral("type"), typeWidth);
    for (const QDate &day : days)
        out << QLocale::c().toString(day, QStringLiteral("ddd")).left(2).rightJustified(6);
    out << "\n      " << cell(QString(), typeWidth);
    for (const QDate &day : days)
        out << day.toString(QStringLiteral("dd/MM")).rightJustified(6);
    out << '\n';
    for (const QString &type : upload.types) {
        out << "      " << cell(type.isEmpty() ? QStringLiteral("(empty)") : type, typeWidth);
        const QMap<QDate, int> &perDay = upload.quantities.value(type);
        for (const QDate &day : days)
            out << (perDay.contains(day) ? QString::number(perDay.value(day)) : QStringLiteral("-"))
                       .rightJustified(6);
        out << '\n';
    }
}

// The requests of the last run: after the second step, only the second run's, and so on.
QList<ReceivedRequest> lastRunRequests(const QString &folder) {
    const int start = stepStarts(folder).last();
    QList<ReceivedRequest> requests;
    for (const ReceivedRequest &request : readReceivedRequests(folder + QStringLiteral("/sim")))
        if (request.number >= start)
            requests.append(request);
    return requests;
}

void printRequests(const QString &folder, QTextStream &out) {
    const QList<ReceivedRequest> requests = lastRunRequests(folder);
    out << "What the channels and the maker's server received";
    const qsizetype runs = stepStarts(folder).size();
    if (runs > 1)
        out << (runs == 2 ? " in the second run" : " in the third run");
    out << " (" << requests.size() << " requests)\n";
    if (requests.isEmpty())
        out << "  nothing\n";
    for (const ReceivedRequest &request : requests) {
        const QString number = QStringLiteral("#%1").arg(request.number, 4, 10, QLatin1Char('0'));
        const QString channel = channelOf(request.name);
        try {
            if (request.name.endsWith(QLatin1String("_UpdateInventory")) && !channel.isEmpty()) {
                const InventoryUpload upload = parseInventoryUpload(request.body);
                out << "  " << number << "  " << channel << " UpdateInventory: login " << upload.login
                    << ", hotel " << upload.hotelId << ", " << upload.availabilityCount
                    << " availabilities (free rooms per type and day)\n";
                printInventory(upload, out);
            } else if (request.name.endsWith(QLatin1String("_GetBooking")) && !channel.isEmpty()) {
                const BookingQuery query = parseBookingQuery(request.body);
                out << "  " << number << "  " << channel << " GetBooking: login " << query.login << ", hotel "
                    << query.hotelId << '\n';
            } else if (request.name == QLatin1String("Php_Velmora.GetConfig.php")) {
                out << "  " << number << "  configuration download: ID=" << queryValue(request.query, "ID")
                    << ", OWNER=" << queryValue(request.query, "OWNER") << '\n';
            } else if (request.name == QLatin1String("Php_Velmora.SetUpdate.php")) {
                const QString error = queryValue(request.query, "ERROR");
                out << "  " << number << "  counter report: VERSION=" << queryValue(request.query, "VERSION")
                    << ", CREATED=" << queryValue(request.query, "CREATED")
                    << ", MODIFIED=" << queryValue(request.query, "MODIFIED")
                    << ", CANCELLED=" << queryValue(request.query, "CANCELLED")
                    << ", ERROR=" << (error.isEmpty() ? QStringLiteral("(none)") : error) << '\n';
            } else {
                out << "  " << number << "  " << request.name << " (" << request.body.size() << " bytes)\n";
            }
        } catch (const std::exception &e) {
            out << "  " << number << "  " << request.name << ": unreadable: " << e.what() << '\n';
        }
    }
}

// Per channel, type and day of the last run's uploads: the hotel's own count, what bookings
// downloaded but not yet taken in hold (from expected.txt, counted by velmora-demo), and what the
// channel received; then the log's lines about them.
void printHeldBack(const QString &folder, const QList<LogLine> &log, QTextStream &out) {
    const QString expectedFile = folder + QStringLiteral("/expected.txt");
    if (!QFileInfo::exists(expectedFile))
        return;
    const ExpectedOutcome expected = ExpectedOutcome::read(expectedFile);
    const int step = int(stepStarts(folder).size());
    QMap<QString, InventoryUpload> received;
    for (const ReceivedRequest &request : lastRunRequests(folder)) {
        const QString channel = channelOf(request.name);
        if (!request.name.endsWith(QLatin1String("_UpdateInventory")) || channel.isEmpty() ||
            received.contains(channel.toUpper()))
            continue;
        try {
            received.insert(channel.toUpper(), parseInventoryUpload(request.body));
        } catch (const std::exception &) {
            // listed as unreadable with the requests
        }
    }
    out << "Pending bookings (downloaded, not yet taken in) held back from the uploads of run " << step
        << '\n';
    out << "  " << cell(QStringLiteral("channel"), 15) << cell(QStringLiteral("type"), 9)
        << cell(QStringLiteral("day"), 12) << "hotel  held back  to send  sent\n";
    int rows = 0;
    for (const ExpectedAvailability &a : expected.availability) {
        if (a.step != step || a.pendingRooms == 0)
            continue;
        ++rows;
        const QMap<QDate, int> sent = received.value(a.channel).quantities.value(a.type);
        out << "  " << cell(a.channel, 15) << cell(a.type, 9)
            << cell(a.date.toString(QStringLiteral("yyyy-MM-dd")), 12)
            << QString::number(a.hotelCount).rightJustified(5)
            << QString::number(a.hotelCount - a.quantity).rightJustified(11)
            << QString::number(a.quantity).rightJustified(9)
            << (sent.contains(a.date) ? QString::number(sent.value(a.date)) : QStringLiteral("-"))
                   .rightJustified(6)
            << '\n';
    }
    if (rows == 0)
        out << "  none\n";
    out << "Its log lines on pending bookings and overbooking\n";
    int lines = 0;
    for (const LogLine &line : log)
        if (line.text.contains(QLatin1String("en attente")) ||
            line.text.contains(QStringLiteral("surréservation"))) {
            out << "  " << line.text << '\n';
            ++lines;
        }
    if (lines == 0)
        out << "  none\n";
}

void printStays(const QString &folder, QTextStream &out) {
    const QList<StoredStay> stays = readStoredStays(folder + QStringLiteral("/Hotel.db"));
    out << "Rows of t_SejourInternet (" << stays.size() << ")\n";
    if (stays.isEmpty()) {
        out << "  none\n";
        return;
    }
    const auto date = [](const QDateTime &value) { return value.toString(QStringLiteral("yyyy-MM-dd")); };
    out << "  " << cell("Id", 7) << cell("Reference", 11) << cell("Action", 8) << cell("Active", 7)
        << cell("Name", 25) << cell("Arrival", 11) << cell("Departure", 11) << "   Total     Paid  "
        << cell("Channel", 14) << cell("Type", 5) << cell("Modified", 20) << "Partner\n";
    for (const StoredStay &s : stays)
        out << "  " << cell(QString::number(s.id), 7) << cell(s.reference, 11) << cell(s.action, 8)
            << cell(s.active ? "yes" : "no", 7) << cell(s.name, 25) << cell(date(s.start), 11)
            << cell(date(s.end), 11) << QString::number(s.total, 'f', 2).rightJustified(8)
            << QString::number(s.paid, 'f', 2).rightJustified(9) << "  " << cell(s.distributor, 14)
            << cell(QString::number(s.roomType), 5)
            << cell(s.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), 20) << s.partner << '\n';
}

} // namespace

void printReport(const QString &folder, QTextStream &out) {
    out << "Velmora Tarvix demo folder " << QDir(folder).absolutePath() << "\n\n";

    const QString logFile = folder + QStringLiteral("/Log/Log.db");
    out << "Operation log of the last start of the program\n";
    if (!QFileInfo::exists(logFile)) {
        out << "  no log yet: the program has not run on this folder\n";
    }
    const QList<LogLine> log = QFileInfo::exists(logFile) ? readLastRunLog(logFile) : QList<LogLine>();
    for (const LogLine &line : log)
        out << "  " << line.when.left(19) << "  " << line.text << '\n';
    out << '\n';
    printHeldBack(folder, log, out);
    out << '\n';
    printRequests(folder, out);
    out << '\n';
    printStays(folder, out);
    out.flush();
}

} // namespace velmora::demo
