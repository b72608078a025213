#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmora {

// The durable inbox: each GetBooking answer is written here, and flushed to disk, before any of
// its bookings is stored, and removed once all of them are. An answer left by a stop or a crash
// is stored first at the channel's next download. An answer may hold card numbers: the folder is
// 0700, its files 0600, and nothing of them reaches the trace or the log.
class BookingInbox {
public:
    // `folder` is created (0700) at the first put.
    explicit BookingInbox(QString folder)
        : m_folder(std::move(folder)) {}

    const QString &folder() const { return m_folder; }

    // Writes `answer` for `channel` durably (written aside, synced, renamed, the folder synced);
    // returns the file's path. Raises Error when any of it fails.
    QString put(const QString &channel, const QByteArray &answer);
    // The channel's answers left in the inbox, oldest first.
    QStringList waiting(const QString &channel) const;
    // Raises Error when the file cannot be read.
    static QByteArray read(const QString &file);
    // Removes the file and syncs the folder; raises Error when the file stays.
    static void remove(const QString &file);
    // Renames the file that cannot be read to "<file>.illisible", out of the channel's waiting
    // answers; returns the new path (the old one when the rename fails).
    static QString setAside(const QString &file);

    // "Inbox", in the data folder.
    static constexpr const char *FolderName = "Inbox";

private:
    QString m_folder;
};

} // namespace velmora
