#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace velmora {

// The booking channels' identifiers, compared exactly.
inline const QString AvailProId = QStringLiteral("AVAILPRO");
inline const QString ChamonixResaId = QStringLiteral("CHAMONIX-RESA");

// What tells one booking channel from another. Everything else of a channel (its settings, its
// upload, its bookings, its counts) is written once, over the table of these; the window places
// its controls itself (app/window/ChannelPlaces.h).
struct ChannelDefinition {
    QString id;                   // "CHAMONIX-RESA": log lines ("CHAMONIX-RESA : ..."), errors, comparisons
    QString displayName;          // "Chamonix-Resa": stored with the channel's bookings, shown in lines
    QString keyPrefix;            // settings and configuration keys: keyPrefix + "_UserName"
    QString gridKeyName;          // its grid's settings keys: "cbx" + gridKeyName + "_Checked", ...
    QString defaultRoomType;      // the room-type column of a fresh installation ("Type1")
    QString startLine;            // the run's first line for the channel
    bool reportsCounters = false; // its booking counts are the ones the counter report sends
};

// The channels, in the order a run serves them: Chamonix-Resa, then AvailPro.
const QList<ChannelDefinition> &channelTable();
// The entry of an identifier; raises "Canal inconnu : <id>" for any other text.
const ChannelDefinition &channelDefinition(const QString &id);
// Replaces the table (a test's own channels); an empty list restores the program's.
void setChannelTableForTesting(const QList<ChannelDefinition> &channels);

// Which channels are activated, by identifier; a channel that is absent is not.
using ChannelActivation = QMap<QString, bool>;

// Prefix of the channel's settings and configuration keys ("AvailPro" in "AvailPro_UserName").
inline QString channelKeyPrefix(const QString &channel) {
    return channelDefinition(channel).keyPrefix;
}
// Name stored with the channel's bookings.
inline QString channelDisplayName(const QString &channel) {
    return channelDefinition(channel).displayName;
}
// The display name of a channel of the table, the identifier itself for any other (a history row
// of a channel the table no longer has).
QString channelNameOrId(const QString &channel);

} // namespace velmora
