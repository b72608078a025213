#include "common/SingleInstance.h"

#include "common/CommandLine.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora {

namespace {

// What a second start writes to the first one.
const QByteArray InstanceMessage = "VELMORA-SHOW\n";
constexpr int ConnectTimeoutMs = 1000;
// A first instance that holds the lock may not be listening yet; it gets this long to answer.
constexpr int AnswerWaitMs = 3000;

} // namespace

// Per user: two users may each run their own instance of the same program, and one user's lock
// must never block another's.
QString instanceFolder() {
    static const QString folder = [] {
        // The session's runtime folder when there is one (a service has none: asking Qt for it
        // would only print a warning), else a private folder of the user in the temporary one.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
            return runtime;
        const uid_t uid = ::getuid();
        const QString path = QDir::tempPath() + QStringLiteral("/velmora-") + QString::number(uid);
        const QByteArray native = QFile::encodeName(path);
        ::mkdir(native.constData(), 0700);
        // Someone else may have made the name first in the shared folder: only a real folder
        // of this user, closed to the others, will do; else one in the user's own cache folder.
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid) {
            const QString own = QDir::homePath() + QStringLiteral("/.cache/velmora-instance");
            QDir().mkpath(own);
            QFile::setPermissions(own,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            return own;
        }
        if ((info.st_mode & 077) != 0)
            ::chmod(native.constData(), 0700);
        return path;
    }();
    return folder;
}

namespace {

QString upperAscii(QString text) {
    for (QChar &c : text)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return text;
}

QString underscores(QString text) {
    return text.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
}

bool tellFirstInstance(const QString &serverPath) {
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    socket.write(InstanceMessage);
    const bool written = socket.waitForBytesWritten(ConnectTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(ConnectTimeoutMs);
    return written;
}

} // namespace

InstanceGuard::InstanceGuard(QObject *parent)
    : QObject(parent) {}

InstanceGuard::~InstanceGuard() {
    if (m_server)
        m_server->close();
}

bool InstanceGuard::CheckSingleInstance(const QString &name) {
    if (!IsSingleInstance())
        return true;

    const QString serverPath = instanceFolder() + QLatin1Char('/') + instanceSocketName(name);
    auto lock = std::make_unique<QLockFile>(serverPath + QStringLiteral(".lock"));
    // Held for the whole life of the program: only a dead holder makes the lock stale.
    lock->setStaleLockTime(0);

    bool locked = lock->tryLock(0);
    if (!locked) {
        const QDeadlineTimer deadline(AnswerWaitMs);
        do {
            if (tellFirstInstance(serverPath)) {
                m_startHidden = true;
                return false;
            }
            QThread::msleep(100);
        } while (!deadline.hasExpired());
        // The holder may have ended meanwhile: QLockFile takes over the lock of a process that
        // is gone. One that is alive keeps the name even when it does not answer: two
        // instances would work on the same data.
        locked = lock->tryLock(0);
        if (!locked) {
            m_startHidden = true;
            return false;
        }
    }

    m_lock = std::move(lock);
    m_startHidden = hasCmdLineArgument(QStringLiteral("Silent"));

    // A socket file left by a crashed instance would make listen() fail.
    QLocalServer::removeServer(serverPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine();
                socket->disconnectFromServer();
                if (line == InstanceMessage)
                    Q_EMIT instanceMessageReceived();
            });
        }
    });
    // Without the server the program still runs alone; a second start finds the name held and
    // ends after its wait.
    m_server->listen(serverPath);
    return true;
}

bool IsSingleInstance() {
    return !hasCmdLineArgument(QStringLiteral("MultiInstance"));
}

QString instanceName(const QString &programPath, const QStringList &arguments) {
    QString name = underscores(programPath);
    if (!arguments.isEmpty())
        name += QLatin1Char('_') + underscores(arguments.first());
    return upperAscii(name);
}

QString instanceSocketName(const QString &name) {
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("velmora-") + QString::fromLatin1(hash.left(16));
}

bool CheckInstance(InstanceGuard &guard) {
    const QString program = QCoreApplication::instance()
                                ? QCoreApplication::applicationFilePath()
                                : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return guard.CheckSingleInstance(instanceName(program, commandLineArguments()));
}

void CreateSetupMutex(const QString &name) {
    // Other programs of the product look for these; this one only holds them until it ends.
    static std::vector<std::unique_ptr<QLockFile>> held;
    for (const QString &folder : {instanceFolder(), QStringLiteral("/tmp")}) {
        auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + name);
        lock->setStaleLockTime(0);
        if (lock->tryLock(0))
            held.push_back(std::move(lock));
    }
}

} // namespace velmora
