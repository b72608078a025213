#include "common/CommandLine.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {
class CommandLineTest : public ::testing::Test {
protected:
    void TearDown() override { setCommandLineArguments({}); }
};
} // namespace

TEST_F(CommandLineTest, FindsTheFirstArgumentByNameWithoutRegardToCase) {
    struct Case {
        QStringList arguments;
        const char *name;
        int position;
        QString value;
    } cases[] = {
        {{"DB:C:\\x\\Database.ini"}, "db", 1, "C:\\x\\Database.ini"},
        {{"Silent", "db:"}, "db", 2, ""},
        {{"dbx:1"}, "db", -1, ""},
        {{"d"}, "db", -1, ""},
        {{"Silent", "MULTIINSTANCE"}, "MultiInstance", 2, ""},
        {{"db:first", "DB:second"}, "Db", 1, "first"},
        {{"database:/srv/Database.ini", "db:"}, "database", 1, "/srv/Database.ini"},
        {{"/db:x", "-db:y"}, "db", -1, ""},
        {{}, "db", -1, ""},
        // Only a to z fold: the dotless i does not stand for I.
        {{"\u0131d"}, "ID", -1, ""},
    };
    for (const Case &c : cases) {
        setCommandLineArguments(c.arguments);
        QString value = "stale";
        EXPECT_EQ(FindCmdLineValue(c.name, value), c.position) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(value, c.value) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(hasCmdLineArgument(c.name), c.position > 0);
    }
}
