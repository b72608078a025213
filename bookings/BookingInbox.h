#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace velmora {

// How the inbox writes its files: ::write, or in a test a write that fails as a full disk does.
using InboxWrite = ssize_t (*)(int fd, const void *data, size_t size);

// The durable inbox: each GetBooking answer is written here, and flushed to disk, before any of
// its bookings is stored, and removed once all of them are. An answer left by a stop or a crash
// is stored first by the next real run, whatever its channel's settings are then. An answer may
// hold card numbers: the folder is 0700, its files 0600, and nothing of them reaches the trace or
// the log.
//
// The program may run as root: the folder and its files are never reached through a symbolic
// link (the folder is opened with O_NOFOLLOW, its files relative to it, also with O_NOFOLLOW),
// only the folder's own mode is ever set (on its descriptor), and a file is read only when it is
// a regular file (opened without blocking, so that a FIFO never holds the run) of at most
// HttpClient::MaximumResponseSize bytes, the network's cap.
class BookingInbox {
public:
    // `folder` is created (0700) at the first put.
    explicit BookingInbox(QString folder, InboxWrite write = nullptr)
        : m_folder(std::move(folder))
        , m_write(write) {}

    const QString &folder() const { return m_folder; }
    InboxWrite write() const { return m_write; }

    // Writes `answer` for `channel` durably (written aside, synced, renamed, the folder synced);
    // returns the file's path. Raises Error when any of it fails, or when the folder is a link or
    // no folder.
    QString put(const QString &channel, const QByteArray &answer);
    // Whether an answer could be put now: a small file written, synced and removed. Raises Error
    // as put does.
    void probe();
    // The channel's answers left in the inbox, oldest first; none when the folder is missing, a
    // link or no folder. Whatever their kind (a link, a FIFO): read() refuses those.
    QStringList waiting(const QString &channel) const;
    // Raises Error when the file cannot be read, is no regular file (a link, a FIFO) or exceeds
    // the network's cap.
    static QByteArray read(const QString &file);
    // Removes the file, then its progress, and syncs the folder; raises Error when the file stays.
    static void remove(const QString &file);
    // Renames the file that cannot be read to "<file>.illisible", out of the channel's waiting
    // answers (a link is renamed, never followed); returns the new path (the old one when the
    // rename fails).
    static QString setAside(const QString &file);

    // "Inbox", in the data folder.
    static constexpr const char *FolderName = "Inbox";

private:
    QString m_folder;
    InboxWrite m_write = nullptr;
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
    // What the file says of an answer.
    struct Reading {
        std::optional<Step> last; // the last step written whole; none: nothing was written
        // Not empty: the file does not fit the answer (French, why), and says nothing.
        QString voidReason;
    };

    explicit AnswerProgress(const QString &answerFile, InboxWrite write = nullptr);
    ~AnswerProgress();
    AnswerProgress(const AnswerProgress &) = delete;
    AnswerProgress &operator=(const AnswerProgress &) = delete;

    // Appends `step` and syncs it to disk (the file is made 0600 at the first step); raises Error.
    void record(const Step &step);
    // The file read for an answer of `bookingCount` bookings (never raises). A missing file is
    // no step; a file that is no regular file, exceeds the cap or does not parse is void.
    Reading read(qsizetype bookingCount) const;
    // Removes the file, whatever its kind (a void progress is written anew); raises Error.
    void discard();

    // The steps in `text`, checked against an answer of `bookingCount` bookings. Every line
    // written whole must be a step: its positions inside the answer, `from` not after `to`, no
    // more rows than bookings covered; the first starting at 0, each next one where the one
    // before it ended or, after its rollback, where it began. A line that a crash cut (the last,
    // without its end) is no step.
    static Reading parse(const QByteArray &text, qsizetype bookingCount);
    static QString fileOf(const QString &answerFile);

private:
    QString m_file;
    InboxWrite m_write = nullptr;
    int m_fd = -1;
};

} // namespace velmora
