#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace velmora {

// The account a data folder and its files are handed to (the service's, "velmora").
struct FolderOwner {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
    // Raises, in French, when the system has no such account.
    static FolderOwner ofAccount(const QString &name);
};

// A data folder that "Setup" writes, reached and changed without following a symbolic link. A
// command run as root trusts no path: the service's account owns the folders it runs in and could
// plant a link there, which root would then follow to hand another folder (/etc, /root) over. So
// every level is opened by descriptor from "/" with O_NOFOLLOW, relative to the level above;
// modes and owners are set on the open descriptors; files are written to a fresh temporary name
// (O_EXCL) and renamed over the old one, which replaces a planted link instead of following it.
class SetupFolder {
public:
    struct Options {
        // The service's own folder (under /var/lib/velmora, Setup run as root): the folder and
        // every folder and file Setup creates are given to this account, and the folder is set to
        // 0750 even when it was there before. Without it, a folder that was there keeps its mode.
        std::optional<FolderOwner> service;
        // Setup run as root: no level of the path may be a link, and each that exists must belong
        // to root or to the service's account. Otherwise only the folder itself may not be a link
        // (a user's documents folder may be reached through a link of the user's own).
        bool strict = false;
    };

    // Opens the folder, creating the levels that are missing (the folder 0750, the levels above
    // 0755); raises, in French, what cannot be used and why.
    SetupFolder(const QString &path, const Options &options);
    ~SetupFolder();
    SetupFolder(const SetupFolder &) = delete;
    SetupFolder &operator=(const SetupFolder &) = delete;

    // The same checks as the constructor on the levels that exist, creating and changing
    // nothing: empty when the folder can be set up, otherwise why not (French).
    static QString problem(const QString &path, const Options &options);

    QString path() const { return m_path; }

    // The content of the ordinary file `name` in the folder; none when it is missing, a link or
    // anything but an ordinary file.
    std::optional<QByteArray> read(const QString &name) const;
    // Writes `name` atomically with `mode` (and the service's owner), set before its content.
    void write(const QString &name, const QByteArray &text, mode_t mode) const;

private:
    QString m_path;
    Options m_options;
    int m_descriptor = -1;
};

} // namespace velmora
