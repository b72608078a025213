/*
 * Compares a demo folder after the program has run with what its expected.txt says, returning one
 * readable line per difference; an empty list means a match. checkDemoFolder reads the
 * expectation, splits the simulator's recorded requests into steps using stepStarts, and checks
 * each step's inventory uploads and booking queries per channel, then its configuration download
 * and run report. The operation log and the t_SejourInternet rows are checked once, against the
 * last step, because the log holds only the last run and the table accumulates rows across steps.
 * Every check appends to one shared list, so the report follows the order of the calls.
 */
#include "tools/demo/DemoCheck.h"

#include "common/PasswordCipher.h"
#include "tools/demo/DemoFolder.h"
#include "tools/demo/ExpectedOutcome.h"
#include "tools/demo/ReceivedRequests.h"
#include "tools/demo/StoredResults.h"

#include <QFileInfo>
#include <QMap>
#include <cmath>
#include <optional>

namespace velmora::demo {

namespace {

// Step 1's differences read as they always have; step 2's say so.
QString stepPrefix(int step) {
    // Step 2 gives "step 2: ".
    return step == 1 ? QString() : QStringLiteral("step %1: ").arg(step);
}

// The requests of one run: from its step's first request to the next step's.
QList<ReceivedRequest> requestsOf(const QList<ReceivedRequest> &all, int step, const QList<int> &starts) {
    // starts holds each step's first request number, and step is 1-based. With starts {1, 9}, step
    // 1 takes requests 1 to 8 and step 2 takes 9 onwards, because the last step has no upper
    // bound. step must lie between 1 and starts.size().
    QList<ReceivedRequest> requests;
    for (const ReceivedRequest &request : all)
        if (request.number >= starts.at(step - 1) &&
            (step == starts.size() || request.number < starts.at(step)))
            requests.append(request);
    return requests;
}

QString pathOf(const QString &channel) {
    // Request names are this prefix plus the operation, e.g. "availpro_GetBooking". Any code other
    // than AVAILPRO maps to the second prefix.
    return channel == QLatin1String("AVAILPRO") ? QStringLiteral("availpro")
                                                : QStringLiteral("chamonix-resa");
}

QString dayText(const QDate &day) {
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString momentText(const QDateTime &value) {
    // An invalid value prints "(none)", so two missing dates compare equal and a missing one reads
    // plainly.
    return value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("(none)");
}

void checkCredentials(const QString &what, const ExpectedChannel &channel, const QString &login,
                      const QString &password, const QString &hotelId, QStringList &differences) {
    // Login, password and hotel are checked independently, each mismatch adding its own line
    // labelled with `what`.
    if (login != channel.login)
        differences << QStringLiteral("%1: login \"%2\", expected \"%3\"").arg(what, login, channel.login);
    // Compared in stored form, so that neither password is ever printed.
    if (encipherPassword(password, ChannelPasswordKey) != channel.storedPassword)
        differences << QStringLiteral("%1: the password sent is not the channel's password").arg(what);
    // A wrong hotel is reported alongside, not instead of, a wrong login.
    if (hotelId != channel.hotelId)
        differences
            << QStringLiteral("%1: hotel \"%2\", expected \"%3\"").arg(what, hotelId, channel.hotelId);
}

// The pending-booking lines of the last run: its held-back lines and its overbooking alerts.
void checkPendingLines(const ExpectedOutcome &expected, int step, const QList<LogLine> &log,
                       QStringList &differences) {
    // Builds the exact lines this step should log. For example, a held-back entry for channel X
    // with 2 bookings yields "X : 2 réservation(s) internet en attente déduite(s) des
    // disponibilités.".
    QStringList wanted;
    for (const ExpectedHeldBack &h : expected.heldBack)
        if (h.step == step)
            wanted << QStringLiteral(
                          "%1 : %2 réservation(s) internet en attente déduite(s) des disponibilités.")
                          .arg(h.channel)
                          .arg(h.bookings);
    for (const ExpectedAlert &a : expected.alerts)
        if (a.step == step)
            wanted << a.text;
    // Only log lines carrying one of the two marker phrases are collected, so ordinary lines are
    // never reported as unexpected.
    QStringList logged;
    for (const LogLine &line : log)
        if (line.text.contains(QStringLiteral(" réservation(s) internet en attente déduite(s) ")) ||
            line.text.contains(QStringLiteral(" : surréservation : ")))
            logged << line.text;
    // removeOne consumes one logged line per wanted line, so a line expected twice must appear
    // twice. Whatever remains afterwards is reported as unexpected.
    for (const QString &line : wanted)
        if (!logged.removeOne(line))
            differences << QStringLiteral("log: no line \"%1\"").arg(line);
    for (const QString &line : logged)
        differences << QStringLiteral("log: unexpected line \"%1\"").arg(line);
}

void checkLog(const QString &folder, const ExpectedOutcome &expected, int step, QStringList &differences) {
    // A missing log database means the program never ran here, so the log checks stop at this
    // point.
    const QString logFile = folder + QStringLiteral("/Log/Log.db");
    if (!QFileInfo::exists(logFile)) {
        differences << QStringLiteral("no operation log: the program has not run on this folder");
        return;
    }
    bool ended = false;
    // Only the lines of the last run are read.
    const QList<LogLine> log = readLastRunLog(logFile);
    checkPendingLines(expected, step, log, differences);
    for (const LogLine &line : log) {
        // Each error line is copied into the report.
        if (line.text.startsWith(QLatin1String("Erreur")))
            differences << QStringLiteral("log: %1").arg(line.text);
        // The end marker may appear anywhere in the run. Its absence means the update did not
        // finish.
        ended = ended || line.text == QStringLiteral("Fin de la mise à jour");
    }
    if (!ended)
        differences << QStringLiteral("log: no line \"Fin de la mise à jour\": the update run did not end");
}

void checkUploads(const ExpectedOutcome &expected, int step, const ExpectedChannel &channel,
                  const QList<ReceivedRequest> &requests, QStringList &differences) {
    // types keeps the order in which room types first appear in the expectation for this channel
    // and step, because it is compared as an ordered list with the types sent. wanted maps type to
    // date to free count.
    QStringList types;
    QMap<QString, QMap<QDate, int>> wanted;
    for (const ExpectedAvailability &a : expected.availability) {
        if (a.channel != channel.channel || a.step != step)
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
            stepPrefix(step) +
            QStringLiteral("%1 UpdateInventory #%2").arg(channel.channel).arg(request.number);
        // seen is counted before parsing, so if the first upload fails to parse, no later upload
        // of the step gets the type-list and completeness checks.
        const bool first = seen++ == 0;
        InventoryUpload upload;
        try {
            upload = parseInventoryUpload(request.body);
        } catch (const std::exception &e) {
            // A body that cannot be parsed adds one line and is skipped.
            differences << QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what()));
            continue;
        }
        checkCredentials(what, channel, upload.login, upload.password, upload.hotelId, differences);
        // Only the first upload must list exactly the expected types, in the same order.
        if (first && upload.types != types)
            differences << QStringLiteral("%1: room types sent %2, expected %3")
                               .arg(what, upload.types.join(QLatin1Char(',')), types.join(QLatin1Char(',')));
        // Every quantity sent is checked. A date absent from the expectation counts as outside the
        // window; for a type not expected at all, wanted.value gives an empty map, so all its
        // dates do.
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
        // Later uploads are judged only on what they send.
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
    // Each channel must receive at least one upload in each step.
    if (seen == 0)
        differences << stepPrefix(step) +
                           QStringLiteral("%1 received no UpdateInventory").arg(channel.channel);
}

void checkBookingQueries(int step, const ExpectedChannel &channel, const QList<ReceivedRequest> &requests,
                         QStringList &differences) {
    const QString name = pathOf(channel.channel) + QStringLiteral("_GetBooking");
    int seen = 0;
    for (const ReceivedRequest &request : requests) {
        if (request.name != name)
            continue;
        // Every GetBooking of the step is counted and has its credentials checked. A parse failure
        // adds one line.
        ++seen;
        const QString what =
            stepPrefix(step) + QStringLiteral("%1 GetBooking #%2").arg(channel.channel).arg(request.number);
        try {
            const BookingQuery query = parseBookingQuery(request.body);
            checkCredentials(what, channel, query.login, query.password, query.hotelId, differences);
        } catch (const std::exception &e) {
            differences << QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what()));
        }
    }
    // Each channel must be queried at least once per step.
    if (seen == 0)
        differences << stepPrefix(step) + QStringLiteral("%1 received no GetBooking").arg(channel.channel);
}

void checkServerRequests(const ExpectedOutcome &expected, int step, const QList<ReceivedRequest> &requests,
                         QStringList &differences) {
    const QString prefix = stepPrefix(step);
    // The pointers refer into requests. If a request occurs several times, the last one is used.
    const ReceivedRequest *config = nullptr;
    const ReceivedRequest *report = nullptr;
    for (const ReceivedRequest &request : requests) {
        if (request.name == QLatin1String("Php_Velmora.GetConfig.php"))
            config = &request;
        else if (request.name == QLatin1String("Php_Velmora.SetUpdate.php"))
            report = &request;
    }
    if (!config)
        differences << prefix + QStringLiteral("the configuration was never downloaded");
    else if (queryValue(config->query, QStringLiteral("ID")) != expected.customerId)
        differences << prefix +
                           QStringLiteral("configuration download: ID=%1, expected %2")
                               .arg(queryValue(config->query, QStringLiteral("ID")), expected.customerId);
    // Without a report there are no counters to check, so the function returns here.
    if (!report) {
        differences << prefix + QStringLiteral("the run was never reported to the maker's server");
        return;
    }
    // The last counter entry for this step is used. If none matches, the default-constructed
    // values are expected.
    ExpectedCounters wanted;
    for (const ExpectedCounters &c : expected.counters)
        if (c.step == step)
            wanted = c;
    const QList<QPair<QString, int>> counters{{QStringLiteral("CREATED"), wanted.created},
                                              {QStringLiteral("MODIFIED"), wanted.modified},
                                              {QStringLiteral("CANCELLED"), wanted.cancelled}};
    // Counters are compared as text against the decimal form of the expected number.
    for (const auto &[key, value] : counters) {
        const QString sent = queryValue(report->query, key);
        if (sent != QString::number(value))
            differences << prefix +
                               QStringLiteral("counter report: %1=%2, expected %3").arg(key, sent).arg(value);
    }
    // Any non-empty ERROR value is a difference.
    const QString error = queryValue(report->query, QStringLiteral("ERROR"));
    if (!error.isEmpty())
        differences << prefix + QStringLiteral("counter report: ERROR=%1, expected none").arg(error);
}

// Adds a line only when the two texts differ.
void compare(QStringList &differences, const QString &what, const QString &field, const QString &stored,
             const QString &wanted) {
    if (stored != wanted)
        differences << QStringLiteral("%1: %2 \"%3\", expected \"%4\"").arg(what, field, stored, wanted);
}

void checkStays(const QString &folder, const ExpectedOutcome &expected, int step, QStringList &differences) {
    // Expected rows are those of this step and all earlier ones, since rows accumulate. They are
    // matched to stored rows by position, so their order matters.
    const QList<StoredStay> stored = readStoredStays(folder + QStringLiteral("/Hotel.db"));
    QList<ExpectedStay> stays;
    for (const ExpectedStay &s : expected.stays)
        if (s.step <= step)
            stays.append(s);
    // A size mismatch is reported, then the common prefix is compared field by field and the
    // surplus on either side is listed.
    if (stored.size() != stays.size())
        differences << QStringLiteral("t_SejourInternet holds %1 rows, expected %2")
                           .arg(stored.size())
                           .arg(stays.size());
    const qsizetype count = std::min(stored.size(), stays.size());
    for (qsizetype i = 0; i < count; ++i) {
        const StoredStay &s = stored[i];
        const ExpectedStay &e = stays[i];
        const QString what =
            QStringLiteral("t_SejourInternet row %1 (Id %2, %3)").arg(i + 1).arg(s.id).arg(e.reference);
        compare(differences, what, QStringLiteral("reference"), s.reference, e.reference);
        compare(differences, what, QStringLiteral("action"), s.action, e.action);
        // Flags are turned into "1" and "0" so they can go through compare.
        compare(differences, what, QStringLiteral("active"), s.active ? "1" : "0", e.active ? "1" : "0");
        compare(differences, what, QStringLiteral("name"), s.name, e.name);
        // Dates go through momentText, so both sides being unset counts as equal.
        compare(differences, what, QStringLiteral("start"), momentText(s.start), momentText(e.start));
        compare(differences, what, QStringLiteral("end"), momentText(s.end), momentText(e.end));
        compare(differences, what, QStringLiteral("last modification"), momentText(s.modified),
                momentText(e.modified));
        compare(differences, what, QStringLiteral("channel"), s.distributor, e.distributor);
        compare(differences, what, QStringLiteral("partner"), s.partner, e.partner);
        compare(differences, what, QStringLiteral("room type column"), QString::number(s.roomType),
                QString::number(e.roomType));
        // Amounts differing by at most 0.005 pass, e.g. 238.004 against 238.00. Any reported
        // difference is shown with two decimals.
        if (std::abs(s.total - e.total) > 0.005)
            compare(differences, what, QStringLiteral("total"), QString::number(s.total, 'f', 2),
                    QString::number(e.total, 'f', 2));
        if (std::abs(s.paid - e.paid) > 0.005)
            compare(differences, what, QStringLiteral("paid"), QString::number(s.paid, 'f', 2),
                    QString::number(e.paid, 'f', 2));
        // Each row must keep the booking's XML text.
        if (!s.hasBookingText)
            differences << QStringLiteral("%1: the booking's XML text is missing").arg(what);
    }
    // Expected rows beyond the stored ones.
    for (qsizetype i = count; i < stays.size(); ++i)
        differences << QStringLiteral("t_SejourInternet: missing row for %1 %2 (%3)")
                           .arg(stays[i].channel, stays[i].reference, stays[i].action);
    // Stored rows beyond the expected ones.
    for (qsizetype i = count; i < stored.size(); ++i)
        differences << QStringLiteral("t_SejourInternet: unexpected row Id %1 %2 (%3)")
                           .arg(stored[i].id)
                           .arg(stored[i].reference, stored[i].action);
}

} // namespace

QStringList checkDemoFolder(const QString &folder) {
    const ExpectedOutcome expected = ExpectedOutcome::read(folder + QStringLiteral("/expected.txt"));
    QStringList differences;
    // Expected availability is tied to the day the folder was made, so a folder from another day
    // is flagged before anything else.
    if (expected.today != QDate::currentDate())
        differences << QStringLiteral(
                           "the folder was made for %1 and today is %2: availability depends on the "
                           "day, create a fresh demo folder")
                           .arg(dayText(expected.today), dayText(QDate::currentDate()));
    // The log holds the last run's lines: step 1's were checked when it was the last run.
    const QList<int> starts = stepStarts(folder);
    // The number of steps started is the last step.
    const int lastStep = int(starts.size());
    // The log is checked only against the last step.
    checkLog(folder, expected, lastStep, differences);
    const QList<ReceivedRequest> all = readReceivedRequests(folder + QStringLiteral("/sim"));
    // Each step's requests are checked on their own, for every expected channel.
    for (int step = 1; step <= lastStep; ++step) {
        const QList<ReceivedRequest> requests = requestsOf(all, step, starts);
        for (const ExpectedChannel &channel : expected.channels) {
            checkUploads(expected, step, channel, requests, differences);
            checkBookingQueries(step, channel, requests, differences);
        }
        checkServerRequests(expected, step, requests, differences);
    }
    // Stays are checked once, covering every step up to the last.
    checkStays(folder, expected, lastStep, differences);
    return differences;
}

} // namespace velmora::demo
