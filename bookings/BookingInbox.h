#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

// The durable inbox: each GetBooking answer is written here, and flushed to disk, before any of
// its bookings is stored, and removed once all of them are. An answer left by a stop or a crash
// is stored first by the next real run, whatever its channel's settings are then. An answer may
// hold card numbers: the folder is 0700, its files 0600, and nothing of them reaches the trace or
// the log.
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
    // Removes the file, then its progress, and syncs the folder; raises Error when the file stays.
    static void remove(const QString &file);
    // Renames the file that cannot be read to "<file>.illisible", out of the channel's waiting
    // answers; returns the new path (the old one when the rename fails).
    static QString setAside(const QString &file);

    // "Inbox", in the data folder.
    static constexpr const char *FolderName = "Inbox";

private:
    QString m_folder;
};

// How far the storing of one answer of the inbox went, kept beside it ("<answer>.progress") so
// that a replay after a crash stores each of its versions exactly once. Each transaction that
// stores some of the answer's bookings appends one step, durably, before it commits: the
// positions of the bookings it covers and the identifiers of the rows it inserts. Those
// identifiers tell, at the replay, whether that transaction committed: a row holding one of them
// exists only then. Every earlier step ended (committed or rolled back) before the next was
// written, so the last step alone says where to resume.
class AnswerProgress {
public:
    struct Step {
        qsizetype from = 0; // the position, in the answer, of the first booking covered
        qsizetype to = 0;   // the position after the last one
        QList<qint64> ids;  // the rows inserted (none when every booking was a known version)
    };

    explicit AnswerProgress(const QString &answerFile);
    ~AnswerProgress();
    AnswerProgress(const AnswerProgress &) = delete;
    AnswerProgress &operator=(const AnswerProgress &) = delete;

    // Appends `step` and syncs it to disk (the file is made 0600 at the first step); raises Error.
    void record(const Step &step);
    // The last step written whole; none when nothing was written (or the file cannot be read).
    std::optional<Step> last() const;

    static QString fileOf(const QString &answerFile);

private:
    QString m_file;
    int m_fd = -1;
};

} // namespace velmora
