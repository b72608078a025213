#pragma once

#include "common/ChannelTable.h"

#include <QList>
#include <QString>

namespace velmora {

// Where a booking channel stands in the window's "Modules actifs" grid.
struct ChannelPlace {
    ChannelDefinition channel;
    // The base of its controls' object names: "cbx" + controlName, "edt" + controlName + "NbJour",
    // "cbx" + controlName + "TypeChambre", "cbx" + controlName + "Optimise".
    QString controlName;
    int gridRow = 0; // counted from 1, below the headings
};

// One place per channel of the channel table, in the table's order. AvailPro's row comes first
// and Chamonix-Resa's second, whatever the order of the runs; a channel the window does not know
// (one only a test adds) names its controls after its settings keys and takes the rows below, in
// the table's order.
QList<ChannelPlace> channelPlaces();

} // namespace velmora
