#pragma once

#include "tools/simulator/ChannelSimulator.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

namespace velmora::test {

// A data folder made ready for update runs against the channel simulator: the hotel database,
// and a "VelmoraTarvix.ini" whose installation points at the simulator (loopback http) and
// whose two channels, ticked and shown, send to the simulator with enciphered passwords.
struct ShellSetup {
    static inline const QString CustomerId = QStringLiteral("C42");
    static inline const QString Owner = QStringLiteral("Hôtel du Lac");

    explicit ShellSetup(sim::ChannelSimulator &simulator);

    // The configuration document activating each channel or not.
    static QByteArray configuration(bool chamonixResaActive, bool availProActive);
    // A GetBooking answer holding bookings of the given ids and actions ("Create", "Modify"...).
    static QByteArray bookings(const QList<QPair<QString, QString>> &idsAndActions);
    // A GetBooking answer: one "Create" booking per reference, for one room of `type` on the
    // night of `night`.
    static QByteArray roomBookings(const QStringList &references, const QString &type, const QDate &night);

    // Both channels answer GetBooking with a known set: AvailPro A1, A2 created, A3 modified,
    // A4 cancelled; Chamonix-Resa C1 created.
    void serveKnownBookings() const;

    void sqlOnHotel(const QString &sql) const;
    // The first column of a select on the hotel database, as text.
    QStringList selectOnHotel(const QString &sql) const;
    QString settingsFile() const { return folder + QStringLiteral("/VelmoraTarvix.ini"); }

    sim::ChannelSimulator &simulator;
    QString folder;
};

// Lines of a run as the run itself writes them: the channel operations' own lines, which begin
// with the channel identifier, are left out.
QStringList runLines(const QStringList &log);

} // namespace velmora::test
