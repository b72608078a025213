#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace velmora::demo {

// The demo hotel as the hotel application would have it in its tables, kept in memory so that
// the expected outcome is counted from these lists, not from the database the program reads.

struct DemoRoom {
    int id = 0;
    QString name;
    std::optional<QString> types[3]; // txtType1Chambre .. txtType3Chambre; nullopt is Null
    QDate validFrom;                 // dtDebutValiditeChambre
    QDate validUntil;                // dtFinValiditeChambre (first day no longer valid)
};

struct DemoPartner {
    int id = 0;
    QString name;
};

struct DemoStay {
    int id = 0;
    std::optional<int> partnerId; // may name no partner row, or be Null
    QString status;               // "A" is a cancelled stay
};

struct DemoReservation {
    int id = 0;
    int stayId = 0;
    int roomId = 0;
    QDate from;  // dtDebutResa
    QDate until; // dtFinResa (departure day: the room is free that night)
};

struct DemoModification {
    int id = 0;
    QString category;
    QDateTime when;
};

struct DemoHotel {
    QList<DemoRoom> rooms;
    QList<DemoPartner> partners;
    QList<DemoStay> stays;
    QList<DemoReservation> reservations;
    QList<DemoModification> modifications;

    // The largest identifier used by these rows; the identifier sequence starts above it.
    int largestId() const;
};

// Deterministic for a given day: the same `today` always yields the same hotel.
DemoHotel generateDemoHotel(const QDate &today, const QDateTime &now);

} // namespace velmora::demo
