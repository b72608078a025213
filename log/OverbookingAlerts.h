#pragma once

#include "log/LogConnection.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

namespace velmora {

// One overbooking alert: a booking stored pending where, on `night`, fewer rooms of `type` were
// left (`freeRooms`) than it takes (`askedRooms`). `channel` is the channel identifier
// ("AVAILPRO"); `reference` is the booking's reference as the channel sent it, so whoever shows
// it escapes it like any peer text (common/PeerText.h). `at` is the local moment of the alert.
struct OverbookingAlert {
    QDateTime at;
    QString channel;
    QString reference;
    QString type;
    QDate night;
    int freeRooms = 0;
    int askedRooms = 0;

    friend bool operator==(const OverbookingAlert &, const OverbookingAlert &) = default;
};

// The alerts, one row each, in table `OverbookingAlerts` of the operation log's file, beside the
// run history: the log line says it to the journal, this row lets the window list the day's
// alerts without reading texts back. The engine is its only writer; readers use
// OverbookingAlertReader. Moments are stored as the log's sortable local text
// (OperationLog::dateText), nights as "yyyy-MM-dd".
class OverbookingAlertLog {
public:
    OverbookingAlertLog();
    ~OverbookingAlertLog();
    OverbookingAlertLog(const OverbookingAlertLog &) = delete;
    OverbookingAlertLog &operator=(const OverbookingAlertLog &) = delete;

    // Opens the file (creating the table when absent). Raises Error with the database's message.
    void open(const QString &logFile);
    void close();
    bool isOpen() const;

    // Appends one row, durable at once. Raises Error with the database's message, or when the
    // log is not open.
    void append(const OverbookingAlert &alert);
    // Appends the rows in one transaction, durable together: thousands of alerts of one answer
    // cost one commit, not one each. Raises like append, with none of them written.
    void append(const QList<OverbookingAlert> &alerts);
    // Deletes the alerts dated before now minus `purgeDelayDays` days; returns how many (0 when
    // not open). Raises Error with the database's message.
    int purge(int purgeDelayDays);

private:
    LogConnection m_connection;
};

// A read-only view of the alerts, on the thread that creates it.
class OverbookingAlertReader {
public:
    // Opens the file read-only. Raises Error with the database's message when the file cannot be
    // read; a missing file, or a file without the table, reads as no alert.
    explicit OverbookingAlertReader(const QString &logFile);
    ~OverbookingAlertReader();
    OverbookingAlertReader(const OverbookingAlertReader &) = delete;
    OverbookingAlertReader &operator=(const OverbookingAlertReader &) = delete;

    // The alerts dated at or after `since`, newest first (alerts of the same moment: the last
    // written first). Raises Error with the database's message.
    QList<OverbookingAlert> since(const QDateTime &since) const;

private:
    LogConnection m_connection;
    bool m_exists = false;
};

} // namespace velmora
