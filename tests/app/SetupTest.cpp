// The set-up model's answers as the settings files keep them.
#include "ShellTestSetup.h"
#include "app/SetupModel.h"
#include "common/PasswordCipher.h"
#include "support/TestApplication.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
using sim::ChannelSimulator;

namespace setup_test {

// The connection of a server database: its password is stored enciphered, and read back as the
// answer it was.
TEST(SetupModel, ServerConnectionIsStoredWithItsPasswordEnciphered) {
    ensureApplication();
    const QString folder = makeTempFolder();
    SetupModel model(folder);
    model.answers.engine = QStringLiteral("postgresql");
    model.answers.database =
        QStringLiteral("host=db.hotel port=5433 dbname=hotel user=velmora password=secret");
    const QByteArray text = model.databaseIniText();
    EXPECT_TRUE(text.contains("DriverName=PostgreSQL\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("HostName=\"db.hotel:5433\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("PasswordEncrypted=1\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("secret")) << text.toStdString();
    QFile file(folder + QStringLiteral("/Database.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    SetupModel again(folder);
    again.loadCurrent();
    EXPECT_EQ(again.answers.engine, QStringLiteral("postgresql"));
    EXPECT_EQ(again.answers.database, model.answers.database);
}

} // namespace setup_test
