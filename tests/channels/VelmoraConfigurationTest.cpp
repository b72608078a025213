#include "channels/VelmoraConfiguration.h"
#include "common/Error.h"

#include <QList>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Property = VelmoraConfiguration::Property;
using Alert = VelmoraConfiguration::Alert;

const QByteArray Document = R"(<?xml version="1.0" encoding="UTF-8"?>
<Velmora>
  <Configurations>
    <Configuration Id="DEFAULT" Owner="">
      <Properties>
        <Property Key="AvailPro_UserName" DatabaseId="" Value="default-user"/>
      </Properties>
    </Configuration>
    <Configuration Id="C42" Owner="Hôtel du Lac">
      <Active>1</Active>
      <Alerts><Alert Key="k1" Value="v1"/><Alert Key="k2"/></Alerts>
      <CreationDate>2020-01-02</CreationDate>
      <UpdateCount>12</UpdateCount>
      <LaunchCount>3</LaunchCount>
      <CreatedStaysCount>4</CreatedStaysCount>
      <ModifiedStaysCount>5</ModifiedStaysCount>
      <CancelledStaysCount>6</CancelledStaysCount>
      <LastUpdate>2024-03-01 10:00:00</LastUpdate>
      <LastLaunch>2024-03-01 09:00:00</LastLaunch>
      <LastIP>192.0.2.7</LastIP>
      <Error>none</Error>
      <Version>1.2.3</Version>
      <Properties>
        <Property Key="AvailPro_UserName" DatabaseId="DB-1" Value="own"/>
        <Property Key="AvailPro_Activated" Value="True"/>
        <Property Key="AvailPro_UserName" DatabaseId="" Value="later"/>
      </Properties>
    </Configuration>
  </Configurations>
</Velmora>
)";

} // namespace

TEST(VelmoraConfigurationTest, ListsConfigurationsAndTheirPropertiesInDocumentOrder) {
    const VelmoraConfiguration configuration(Document);
    const QList<VelmoraConfiguration::Configuration> list = configuration.configurations();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id(), "DEFAULT");
    EXPECT_EQ(list[0].properties(), QList<Property>({{"AvailPro_UserName", "", "default-user"}}));
    EXPECT_EQ(list[1].id(), "C42");
    EXPECT_EQ(list[1].owner(), QStringLiteral("H\u00F4tel du Lac"));
    EXPECT_EQ(list[1].properties(), QList<Property>({{"AvailPro_UserName", "DB-1", "own"},
                                                     {"AvailPro_Activated", "", "True"},
                                                     {"AvailPro_UserName", "", "later"}}));
}

TEST(VelmoraConfigurationTest, ReadsTheServerRecordsAsText) {
    const VelmoraConfiguration configuration(Document);
    const VelmoraConfiguration::Configuration own = configuration.configurations().at(1);
    EXPECT_EQ(own.active(), "1");
    EXPECT_EQ(own.alerts(), QList<Alert>({{"k1", "v1"}, {"k2", ""}}));
    EXPECT_EQ(QStringList({own.creationDate(), own.updateCount(), own.launchCount(), own.createdStaysCount(),
                           own.modifiedStaysCount(), own.cancelledStaysCount(), own.lastUpdate(),
                           own.lastLaunch(), own.lastIp(), own.error(), own.version()}),
              QStringList({"2020-01-02", "12", "3", "4", "5", "6", "2024-03-01 10:00:00",
                           "2024-03-01 09:00:00", "192.0.2.7", "none", "1.2.3"}));

    const VelmoraConfiguration::Configuration bare = configuration.configurations().at(0);
    EXPECT_EQ(bare.active(), "");
    EXPECT_TRUE(bare.alerts().isEmpty());
}

TEST(VelmoraConfigurationTest, MissingPartsGiveEmptyListsAndAnotherRootRaises) {
    EXPECT_TRUE(VelmoraConfiguration("<Velmora/>").configurations().isEmpty());
    const VelmoraConfiguration noProperties(
        "<Velmora><Configurations><Configuration Id=\"X\"/></Configurations></Velmora>");
    ASSERT_EQ(noProperties.configurations().size(), 1);
    EXPECT_TRUE(noProperties.configurations()[0].properties().isEmpty());
    EXPECT_THROW(VelmoraConfiguration("<velmora/>"), Error);
}
