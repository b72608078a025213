/*
 * Places each channel of the channel table in the window's grid. A channel listed in the fixed map
 * keeps its control name and row. Every other channel gets the next row below the highest fixed
 * row, in the table's order.
 */
#include "app/window/ChannelPlaces.h"

#include <QMap>
#include <algorithm>

namespace velmora {

namespace {

struct KnownPlace {
    QString controlName;
    int gridRow;
};

const QMap<QString, KnownPlace> &knownPlaces() {
    static const QMap<QString, KnownPlace> places{
        {AvailProId, {QStringLiteral("AvailPro"), 1}},
        {ChamonixResaId, {QStringLiteral("ChamonixResa"), 2}},
    };
    return places;
}

} // namespace

QList<ChannelPlace> channelPlaces() {
    int lastKnownRow = 0;
    for (const KnownPlace &place : knownPlaces())
        lastKnownRow = std::max(lastKnownRow, place.gridRow);
    QList<ChannelPlace> places;
    // With fixed rows 1 and 2, the first unlisted channel gets row 3, the next gets row 4, and so
    // on.
    int nextRow = lastKnownRow + 1;
    for (const ChannelDefinition &channel : channelTable()) {
        const auto known = knownPlaces().constFind(channel.id);
        if (known != knownPlaces().constEnd())
            places.append({channel, known->controlName, known->gridRow});
        else
            places.append({channel, channel.gridKeyName, nextRow++});
    }
    return places;
}

} // namespace velmora
