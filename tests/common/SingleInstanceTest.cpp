#include "common/SingleInstance.h"
#include "common/CommandLine.h"
#include "support/TestApplication.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QUuid>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication();
        setCommandLineArguments({});
    }
    void TearDown() override { setCommandLineArguments({}); }

    static QString uniqueName() { return "/OPT/VELMORA/VELMORATARVIX_" + QUuid::createUuid().toString(); }
};

// Runs the event loop until the flag is set or five seconds have passed.
bool waitFor(const bool &flag) {
    const QDeadlineTimer deadline(5000);
    while (!flag && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return flag;
}

} // namespace

TEST_F(SingleInstanceTest, SecondStartTellsTheFirstAndStops) {
    const QString name = uniqueName();
    InstanceGuard first;
    bool told = false;
    QObject::connect(&first, &InstanceGuard::instanceMessageReceived, [&told] { told = true; });
    ASSERT_TRUE(first.CheckSingleInstance(name));
    EXPECT_FALSE(first.startHidden());

    InstanceGuard second;
    EXPECT_FALSE(second.CheckSingleInstance(name));
    EXPECT_TRUE(waitFor(told));

    InstanceGuard other;
    EXPECT_TRUE(other.CheckSingleInstance(name + "_SILENT"));
}

TEST_F(SingleInstanceTest, NameIsFreeAgainWhenTheFirstEnds) {
    const QString name = uniqueName();
    {
        InstanceGuard first;
        ASSERT_TRUE(first.CheckSingleInstance(name));
    }
    InstanceGuard again;
    EXPECT_TRUE(again.CheckSingleInstance(name));
}

TEST_F(SingleInstanceTest, LockLeftByACrashedInstanceDoesNotBlock) {
    const QString name = uniqueName();
    const QString lockPath = instanceFolder() + "/" + instanceSocketName(name) + ".lock";
    // A child takes the lock and dies without releasing it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(lockPath);
        _exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(lockPath));

    InstanceGuard guard;
    EXPECT_TRUE(guard.CheckSingleInstance(name));
}

TEST_F(SingleInstanceTest, MultiInstanceInAnyCaseSkipsTheCheck) {
    const QString name = uniqueName();
    InstanceGuard first;
    ASSERT_TRUE(first.CheckSingleInstance(name));
    for (const char *argument : {"MultiInstance", "multiinstance", "MULTIINSTANCE"}) {
        setCommandLineArguments({"Silent", argument});
        EXPECT_FALSE(IsSingleInstance());
        InstanceGuard second;
        EXPECT_TRUE(second.CheckSingleInstance(name)) << argument;
        EXPECT_FALSE(second.startHidden());
    }
}

TEST_F(SingleInstanceTest, SilentStartsHidden) {
    setCommandLineArguments({"silent"});
    InstanceGuard guard;
    ASSERT_TRUE(guard.CheckSingleInstance(uniqueName()));
    EXPECT_TRUE(guard.startHidden());
}

TEST(InstanceName, JoinsProgramPathAndFirstArgumentUpperCased) {
    EXPECT_EQ(instanceName("C:\\Prog\\VelmoraTarvix.exe", {"Silent"}), "C:_PROG_VELMORATARVIX.EXE_SILENT");
    EXPECT_EQ(instanceName("/opt/velmora/velmora-tarvix", {"db:/srv/a\\b.ini", "Silent"}),
              "_OPT_VELMORA_VELMORA-TARVIX_DB:_SRV_A_B.INI");
    EXPECT_EQ(instanceName("/opt/v", {}), "_OPT_V");
    EXPECT_EQ(instanceName("/opt/hôtel", {}), "_OPT_HôTEL");

    const QString socket = instanceSocketName("_OPT_V");
    EXPECT_FALSE(socket.contains('/'));
    EXPECT_LE(socket.size(), 40);
    EXPECT_EQ(socket, instanceSocketName("_OPT_V"));
    EXPECT_NE(socket, instanceSocketName("_OPT_V_SILENT"));
}

TEST_F(SingleInstanceTest, SetupMutexesAreHeldLockFiles) {
    const QString name = "VelmoraSetupTest-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    CreateSetupMutex(name);
    const QString local = instanceFolder() + "/" + name;
    for (const QString &path : {local, "/tmp/" + name}) {
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        QLockFile other(path);
        EXPECT_FALSE(other.tryLock(0)) << path.toStdString();
    }
    CreateSetupMutex(name); // a second call is harmless
}
