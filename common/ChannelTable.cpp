#include "common/ChannelTable.h"

#include "common/Error.h"

namespace velmora {

namespace {

QList<ChannelDefinition> programChannels() {
    ChannelDefinition chamonixResa;
    chamonixResa.id = ChamonixResaId;
    chamonixResa.displayName = QStringLiteral("Chamonix-Resa");
    chamonixResa.keyPrefix = QStringLiteral("Chamonix-Resa");
    chamonixResa.gridKeyName = QStringLiteral("ChamonixResa");
    chamonixResa.defaultRoomType = QStringLiteral("Type1");
    // The two channels' start lines differ in their accent, as they always have.
    chamonixResa.startLine = QStringLiteral("Début de la mise à jour du module Chamonix-Resa");

    ChannelDefinition availPro;
    availPro.id = AvailProId;
    availPro.displayName = QStringLiteral("AvailPro");
    availPro.keyPrefix = QStringLiteral("AvailPro");
    availPro.gridKeyName = QStringLiteral("AvailPro");
    availPro.defaultRoomType = QStringLiteral("Type2");
    availPro.startLine = QStringLiteral("Debut de la mise à jour du module AvailPro");
    availPro.reportsCounters = true;
    return {chamonixResa, availPro};
}

QList<ChannelDefinition> &table() {
    static QList<ChannelDefinition> channels = programChannels();
    return channels;
}

} // namespace

const QList<ChannelDefinition> &channelTable() {
    return table();
}

const ChannelDefinition &channelDefinition(const QString &id) {
    for (const ChannelDefinition &channel : table())
        if (channel.id == id)
            return channel;
    throw Error(QStringLiteral("Canal inconnu : %1").arg(id));
}

QString channelNameOrId(const QString &channel) {
    for (const ChannelDefinition &definition : table())
        if (definition.id == channel)
            return definition.displayName;
    return channel;
}

void setChannelTableForTesting(const QList<ChannelDefinition> &channels) {
    table() = channels.isEmpty() ? programChannels() : channels;
}

} // namespace velmora
