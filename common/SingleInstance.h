#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace velmora {

// One instance per program path and first argument. The first instance listens on a local
// socket named after a hash of the instance name, guarded by a lock file; a second start
// sends it the instance message and ends.
class InstanceGuard : public QObject {
    Q_OBJECT
public:
    explicit InstanceGuard(QObject *parent = nullptr);
    ~InstanceGuard() override;

    // true: this process may run. false: another instance holds the name and was told.
    bool CheckSingleInstance(const QString &name);
    // true when the main window must stay hidden at start ("Silent").
    bool startHidden() const { return m_startHidden; }

Q_SIGNALS:
    // Another start of the same program path and first argument asked this one to come forward.
    void instanceMessageReceived();

private:
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_startHidden = false;
};

// The folder of this user's instance locks and sockets: XDG_RUNTIME_DIR, else
// "<temp>/velmora-<uid>" (mode 0700, created when missing), else, when another user holds that
// name, "~/.cache/velmora-instance".
QString instanceFolder();
// false when "MultiInstance" is on the command line.
bool IsSingleInstance();
// Program path with "/" and "\" turned to "_", then "_" + the first argument, upper-cased (a-z).
QString instanceName(const QString &programPath, const QStringList &arguments);
// The socket and lock-file name for an instance name (short, no "/").
QString instanceSocketName(const QString &name);
// instanceName of this process, then guard.CheckSingleInstance.
bool CheckInstance(InstanceGuard &guard);
// Lock files "VelmoraSetup" in the runtime folder and in /tmp (the "Global" one), held until exit.
void CreateSetupMutex(const QString &name);

} // namespace velmora
