#include "app/window/ChannelPlaces.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The window's grid keeps AvailPro above Chamonix-Resa although the runs serve Chamonix-Resa
// first; a channel only a test adds gets the row below, named after its settings keys.
TEST(ChannelPlaces, KnownChannelsKeepTheirRowsAndAnotherComesBelow) {
    QList<ChannelDefinition> channels = channelTable();
    ChannelDefinition booknet;
    booknet.id = QStringLiteral("BOOKNET");
    booknet.gridKeyName = QStringLiteral("Booknet");
    channels.append(booknet);
    setChannelTableForTesting(channels);
    const QList<ChannelPlace> places = channelPlaces();
    setChannelTableForTesting({});

    const struct {
        QString id;
        QString controlName;
        int gridRow;
    } expected[] = {
        {QStringLiteral("CHAMONIX-RESA"), QStringLiteral("ChamonixResa"), 2},
        {QStringLiteral("AVAILPRO"), QStringLiteral("AvailPro"), 1},
        {QStringLiteral("BOOKNET"), QStringLiteral("Booknet"), 3},
    };
    ASSERT_EQ(places.size(), static_cast<qsizetype>(std::size(expected)));
    for (qsizetype i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(expected[i].id.toStdString());
        EXPECT_EQ(places[i].channel.id, expected[i].id);
        EXPECT_EQ(places[i].controlName, expected[i].controlName);
        EXPECT_EQ(places[i].gridRow, expected[i].gridRow);
    }
}

} // namespace
