/*
 * Opens a data folder level by level from "/" through descriptors, so no path is looked up again
 * after it has been checked, and writes files into it. walk is the single path routine: the
 * constructor runs it creating missing levels and keeps the final descriptor for read and write,
 * while problem runs it creating nothing, only to collect why a folder would be refused.
 * Descriptor closes each intermediate level as the walk moves down, so only the folder's own
 * descriptor survives. read and write both use openat on that kept descriptor, so they act inside
 * the folder the walk checked.
 */
#include "app/SetupFolder.h"

#include "common/Error.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmora {

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    // Takes ownership of fd; -1 means nothing is held, and reset and the destructor close only
    // values of 0 or more.
    explicit Descriptor(int fd = -1)
        : m_fd(fd) {}
    ~Descriptor() { reset(); }
    // Not copyable: two copies would close the same descriptor twice.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor to the caller and leaves -1 behind, so the destructor then closes
    // nothing.
    int release() { return std::exchange(m_fd, -1); }
    // Closes what is held before taking fd; called with no argument it just closes.
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Falls back to the numeric uid when the account database has no entry, so messages can still name
// the owner.
QString accountName(uid_t uid) {
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// O_DIRECTORY makes opening anything but a folder fail with ENOTDIR, which walk reports as not a
// folder; O_CLOEXEC keeps the descriptor out of programs started later.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Said before a question is asked rather than after the last: the folder, or the level where it
// is to be created, must be writable by whoever runs Setup.
void requireWritable(int folder, const QString &shown) {
    // AT_EACCESS tests the effective ids, the ones Setup's own writes will use; X_OK is needed as
    // well because entries can only be created in a folder that can also be searched.
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0)
        return;
    // Saved before accountName, whose lookup may change errno.
    const int error = errno;
    throw Error(
        QStringLiteral("Dossier non modifiable : l'utilisateur %1 ne peut pas écrire dans %2 (%3). "
                       "Lancez Setup avec un compte qui le peut, ou choisissez un autre dossier.")
            .arg(accountName(::geteuid()), shown.isEmpty() ? QStringLiteral("/") : shown, systemText(error)));
}

// Walks `path` level by level from "/"; creates the missing levels when `create`. Returns the
// folder's descriptor (-1 when a level is missing and nothing is created), or raises why not.
int walk(const QString &path, const SetupFolder::Options &options, bool create) {
    if (!QDir::isAbsolutePath(path))
        throw Error(QStringLiteral("Le dossier à configurer doit être un chemin absolu : %1").arg(path));
    // cleanPath resolves "." and ".." as text, so "/a/./b/../c" walks the levels a and c; the path
    // "/" gives no levels, the loop does not run and "/" itself is returned.
    const QStringList levels = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Descriptor current(::open("/", FolderFlags));
    if (current.get() < 0)
        throw Error(QStringLiteral("Impossible d'ouvrir le dossier / : %1").arg(systemText(errno)));
    // The path walked so far, used only in messages.
    QString reached;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const bool last = i == levels.size() - 1;
        const QByteArray name = QFile::encodeName(levels.at(i));
        reached += QLatin1Char('/') + levels.at(i);
        // Unless strict, intermediate levels may be links and are followed, so a user's own link
        // on the way is accepted; the last level never is.
        const int flags = FolderFlags | (options.strict || last ? O_NOFOLLOW : 0);
        Descriptor next(::openat(current.get(), name.constData(), flags));
        // True only when this call's own mkdirat succeeded; such a level skips the owner check
        // below and always gets its mode and owner set.
        bool made = false;
        // A missing level: with create false, only the level above it is checked for writability,
        // since that is where it would be created.
        if (next.get() < 0 && errno == ENOENT) {
            if (!create) {
                // reached minus its last name is the level above: for "/srv/velmora" with
                // "velmora" missing it shows "/srv"; for "/srv" missing it is empty and shown as
                // "/".
                requireWritable(current.get(), reached.section(QLatin1Char('/'), 0, -2));
                return -1;
            }
            // The 0700 given here is narrowed by the umask; the intended mode is set with fchmod
            // further down once the level is open.
            made = ::mkdirat(current.get(), name.constData(), 0700) == 0;
            // EEXIST means the level appeared between openat and mkdirat; it is then opened like
            // an existing one, with made false so the owner check applies.
            if (!made && errno != EEXIST)
                throw Error(
                    QStringLiteral("Impossible de créer le dossier %1 : %2").arg(reached, systemText(errno)));
            // Reopened with O_NOFOLLOW whatever strict says, so a link put in place of the new
            // folder is not followed.
            next.reset(::openat(current.get(), name.constData(), FolderFlags | O_NOFOLLOW));
        }
        if (next.get() < 0) {
            // Kept before fstatat, which may overwrite errno.
            const int error = errno;
            // With O_NOFOLLOW a link fails to open; looking at the entry itself without following
            // tells that case apart and gives a clearer message.
            struct stat link {};
            if (::fstatat(current.get(), name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link.st_mode))
                throw Error(
                    QStringLiteral("Le dossier %1 est un lien symbolique : refusé, un dossier à configurer "
                                   "doit être un vrai dossier.")
                        .arg(reached));
            if (error == ENOTDIR)
                throw Error(QStringLiteral("%1 n'est pas un dossier.").arg(reached));
            throw Error(
                QStringLiteral("Impossible d'ouvrir le dossier %1 : %2").arg(reached, systemText(error)));
        }
        struct stat info {};
        if (::fstat(next.get(), &info) != 0)
            throw Error(
                QStringLiteral("Impossible d'examiner le dossier %1 : %2").arg(reached, systemText(errno)));
        // Root trusts a level only when root or the service's account owns it: any other account
        // could change what lies below it.
        if (options.strict && !made && info.st_uid != 0 &&
            (!options.service || info.st_uid != options.service->uid))
            throw Error(
                QStringLiteral("Le dossier %1 appartient au compte %2 : refusé, un dossier configuré par "
                               "root doit appartenir à root%3.")
                    .arg(reached, accountName(info.st_uid),
                         options.service
                             ? QStringLiteral(" ou au compte du service, %1").arg(options.service->name)
                             : QString()));
        // The service's final folder gets its mode and owner even when it already existed; other
        // existing levels keep theirs.
        const bool ownFolder = last && options.service;
        if (made || ownFolder) {
            // 0750 for the final folder and for every level created for the service; 0755 for
            // levels created above a folder without a service account, which other accounts can
            // still pass through.
            const mode_t mode = last || options.service ? 0750 : 0755;
            if (::fchmod(next.get(), mode) != 0)
                throw Error(QStringLiteral("Impossible de changer le mode du dossier %1 : %2")
                                .arg(reached, systemText(errno)));
            if (options.service && ::fchown(next.get(), options.service->uid, options.service->gid) != 0)
                throw Error(QStringLiteral("Impossible de donner le dossier %1 au compte %2 : %3")
                                .arg(reached, options.service->name, systemText(errno)));
        }
        // Moving down: the level just opened becomes current and the one above is closed.
        current.reset(next.release());
    }
    // Every level exists: the folder itself must then be writable for Setup's later writes.
    if (!create)
        requireWritable(current.get(), QDir::cleanPath(path));
    // The caller owns the returned descriptor.
    return current.release();
}

} // namespace

// The uid and gid are copied out of the entry, which getpwnam may reuse on its next call.
FolderOwner FolderOwner::ofAccount(const QString &name) {
    const passwd *entry = ::getpwnam(name.toLocal8Bit().constData());
    if (!entry)
        throw Error(QStringLiteral("Le compte du service, %1, n'existe pas : installez le paquet d'abord.")
                        .arg(name));
    return {name, entry->pw_uid, entry->pw_gid};
}

// walk gets the raw path and cleans it itself; m_path keeps the cleaned form for messages. A throw
// from walk leaves no object to destroy.
SetupFolder::SetupFolder(const QString &path, const Options &options)
    : m_path(QDir::cleanPath(path))
    , m_options(options)
    , m_descriptor(walk(path, options, true)) {}

SetupFolder::~SetupFolder() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// Any Error from the walk becomes the answer; other exceptions pass through. The Descriptor closes
// what walk opened, and does nothing for the -1 of a missing level.
QString SetupFolder::problem(const QString &path, const Options &options) {
    try {
        Descriptor found(walk(path, options, false));
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

// O_NONBLOCK keeps the open from waiting when the name is a FIFO, which S_ISREG then rejects; with
// O_NOFOLLOW a link fails to open and gives none.
std::optional<QByteArray> SetupFolder::read(const QString &name) const {
    Descriptor file(::openat(m_descriptor, QFile::encodeName(name).constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    QByteArray text;
    char buffer[65536];
    for (;;) {
        // Reads 64 KiB at a time until read returns 0; EINTR retries, any other error raises.
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw Error(QStringLiteral("Impossible de lire le fichier <%1/%2> : %3")
                            .arg(m_path, name, systemText(errno)));
        if (count == 0)
            return text;
        text.append(buffer, count);
    }
}

// Each write uses a new hidden name ".<name>.<uuid>" in the same folder, so renameat stays within
// one file system and replaces the old file in one step.
void SetupFolder::write(const QString &name, const QByteArray &text, mode_t mode) const {
    const QString shown = m_path + QLatin1Char('/') + name;
    const QByteArray temporary = QFile::encodeName(QLatin1Char('.') + name + QLatin1Char('.') +
                                                   QUuid::createUuid().toString(QUuid::Id128));
    // Each failure removes the temporary file before raising, so a failed write leaves the old
    // file and no stray temporary.
    const auto fail = [&](const QString &what) {
        const int error = errno;
        ::unlinkat(m_descriptor, temporary.constData(), 0);
        throw Error(QStringLiteral("Impossible d'écrire le fichier <%1> (%2) : %3")
                        .arg(shown, what, systemText(error)));
    };
    // O_EXCL with O_NOFOLLOW: the name must not exist in any form, so nothing planted under it is
    // opened.
    Descriptor file(::openat(m_descriptor, temporary.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        fail(QStringLiteral("création"));
    // Mode and owner are set while the file is still empty and created 0600, before any content
    // reaches it.
    if (::fchmod(file.get(), mode) != 0)
        fail(QStringLiteral("mode"));
    if (m_options.service && ::fchown(file.get(), m_options.service->uid, m_options.service->gid) != 0)
        fail(QStringLiteral("propriétaire"));
    // write may write fewer bytes than asked; the loop continues from done until all of text is
    // written.
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t count =
            ::write(file.get(), text.constData() + done, static_cast<size_t>(text.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            fail(QStringLiteral("écriture"));
        done += count;
    }
    // fsync before the rename, so the new name never points at content not yet on disk.
    if (::fsync(file.get()) != 0)
        fail(QStringLiteral("écriture"));
    file.reset();
    if (::renameat(m_descriptor, temporary.constData(), m_descriptor, QFile::encodeName(name).constData()) !=
        0)
        fail(QStringLiteral("renommage"));
}

} // namespace velmora
