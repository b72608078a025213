#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace velmora::demo {

// A row of t_SejourInternet as the run stored it (its booking text left aside: it carries the
// guest's card).
struct StoredStay {
    int id = 0;
    QDateTime modified;
    bool active = false;
    QString action;
    QString partner;
    QString reference;
    QString distributor;
    QString name;
    QDateTime start;
    QDateTime end;
    double total = 0;
    double paid = 0;
    int roomType = 0;
    bool hasBookingText = false;
};

struct LogLine {
    QString when;
    QString text;
};

// Rows of t_SejourInternet by identifier. Raises velmora::Error.
QList<StoredStay> readStoredStays(const QString &hotelDatabase);

// The lines of the operation log since the program last started (from its last start line,
// or from the last run's start line when the log holds no start line). Raises velmora::Error.
QList<LogLine> readLastRunLog(const QString &logDatabase);

} // namespace velmora::demo
