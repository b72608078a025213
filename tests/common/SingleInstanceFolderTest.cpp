#include "common/CommandLine.h"
#include "common/SingleInstance.h"
#include "support/TestApplication.h"

#include <QFileInfo>
#include <QLockFile>
#include <QUuid>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

TEST(SingleInstanceFolder, IsPrivateToTheUser) {
    const QString folder = instanceFolder();
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::getuid());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        EXPECT_TRUE(folder.endsWith("/velmora-" + QString::number(::getuid()))) << folder.toStdString();
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
}

// A live holder that does not answer (busy, or its server failed) keeps the name: taking it over
// would run two instances on the same data.
TEST(SingleInstanceFolder, LiveHolderThatNeverAnswersIsNotTakenOver) {
    test::ensureApplication();
    setCommandLineArguments({});
    const QString name = "/OPT/VELMORA/SILENTHOLDER_" + QUuid::createUuid().toString();
    QLockFile holder(instanceFolder() + "/" + instanceSocketName(name) + ".lock");
    ASSERT_TRUE(holder.tryLock(0));
    InstanceGuard guard;
    EXPECT_FALSE(guard.CheckSingleInstance(name));
    EXPECT_TRUE(QFileInfo::exists(holder.fileName()));
}
