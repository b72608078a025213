/*
 * Keeps a newest-first list of log lines, read through a read-only connection of its own, and
 * exposes it as a two-column table model. The constructor and reloadNewestPage() read the newest
 * page up to a fixed highest row id. fetchMore() appends the next older page below the oldest line
 * held. refresh() first trims the rows a purge removed, then prepends the lines written since
 * m_highestId, or resets to the newest page when that cannot be done exactly. m_highestId bounds
 * every read, and m_moreOnDisk tells the grid whether an older page may remain.
 */
#include "app/window/LogViewModel.h"

#include "common/DateTime.h"
#include "common/Error.h"
#include "log/LogTable.h"

#include <QSqlQuery>
#include <QVariant>

namespace velmora {

namespace {

// Lines are ordered by (Date, row id), the key of the date index, so every read below is a
// short walk of that index from a known key.
const QString Columns = QStringLiteral("SELECT rowid, Date, Texte, Genre FROM Log ");
// LIMIT is bound last, so every call passes the row count it wants as its final value.
const QString NewestFirst = QStringLiteral(" ORDER BY Date DESC, rowid DESC LIMIT ?");

} // namespace

LogViewModel::LogViewModel(const QString &logFile, QObject *parent)
    : QAbstractTableModel(parent)
    , m_connection("velmora-logview-") {
    m_connection.open(logFile, LogConnection::Access::ReadOnly);
    m_highestId = highestIdOnDisk();
    // Bounding by the highest id just read keeps this page in step with m_highestId, so the first
    // refresh() counts only lines written after it.
    m_lines = readLines(Columns + QStringLiteral("WHERE rowid <= ?") + NewestFirst, {m_highestId, PageSize});
    // A full page means older lines may remain. With exactly PageSize lines on disk this still
    // reads as more; the next fetchMore() then gets an empty page and clears the flag.
    m_moreOnDisk = m_lines.size() == PageSize;
}

LogViewModel::~LogViewModel() = default;

QList<LogViewModel::Line> LogViewModel::readLines(const QString &sql, const QVariantList &values) const {
    QList<Line> lines;
    m_connection.execute(sql, values, [&lines](const QSqlQuery &query) {
        const QString date = query.value(1).toString();
        // The stored date text is kept beside the parsed time because the queries order and
        // compare by that text, so the keys passed back to them must be the text itself.
        lines.append({query.value(0).toLongLong(), date, fromDatabaseValue(date), query.value(2).toString(),
                      LogTable::kindOf(query.value(3))});
    });
    return lines;
}

qint64 LogViewModel::scalar(const QString &sql, const QVariantList &values) const {
    qint64 value = 0;
    m_connection.execute(sql, values,
                         [&value](const QSqlQuery &query) { value = query.value(0).toLongLong(); });
    return value;
}

qint64 LogViewModel::highestIdOnDisk() const {
    return scalar(QStringLiteral("SELECT coalesce(max(rowid), 0) FROM Log"), {});
}

void LogViewModel::reloadNewestPage(qint64 highestId) {
    // Read before beginResetModel(): a read that raises does so before the reset starts, leaving
    // the rows and m_highestId as they were.
    const QList<Line> page =
        readLines(Columns + QStringLiteral("WHERE rowid <= ?") + NewestFirst, {highestId, PageSize});
    beginResetModel();
    m_lines = page;
    m_moreOnDisk = page.size() == PageSize;
    m_highestId = highestId;
    endResetModel();
}

int LogViewModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

int LogViewModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant LogViewModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const Line &line = m_lines.at(index.row());
    if (role == Qt::ToolTipRole)
        return line.text;
    if (role == KindRole)
        return static_cast<int>(line.kind);
    if (index.column() == DateColumn) {
        if (role == Qt::DisplayRole)
            return line.when.isValid() ? line.when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                                       : line.date;
        if (role == Qt::EditRole)
            return line.when;
    } else if (index.column() == TextColumn && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        return line.text;
    }
    return {};
}

QVariant LogViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == DateColumn)
        return QStringLiteral("Date");
    if (section == TextColumn)
        return QStringLiteral("Texte");
    return {};
}

bool LogViewModel::canFetchMore(const QModelIndex &parent) const {
    // Only the root has rows. The grid calls this as it scrolls to the bottom, to ask for the next
    // older page.
    return !parent.isValid() && m_moreOnDisk;
}

void LogViewModel::fetchMore(const QModelIndex &parent) {
    if (parent.isValid() || !m_moreOnDisk)
        return;
    QList<Line> page;
    try {
        if (m_lines.isEmpty()) {
            // With nothing held there is no key to continue from, so the newest page is read.
            page = readLines(Columns + NewestFirst, {PageSize});
        } else {
            const Line &oldest = m_lines.last();
            // The row-value comparison takes lines strictly older than the oldest held in (Date,
            // rowid) order, so lines that share its date are neither repeated nor skipped. For
            // example, if the oldest held has id 57, a line with the same date and id 56 is read
            // and one with id 58 is not. rowid <= m_highestId leaves lines written since the last
            // read to refresh(), which adds them at the top.
            page = readLines(Columns + QStringLiteral("WHERE (Date, rowid) < (?, ?) AND rowid <= ?") +
                                 NewestFirst,
                             {oldest.date, oldest.id, m_highestId, PageSize});
        }
    } catch (const Error &e) {
        qWarning("Lecture du journal impossible : %s", qUtf8Printable(e.message()));
        // The rows and m_moreOnDisk are unchanged, so the next scroll to the bottom asks again.
        return;
    }
    m_moreOnDisk = page.size() == PageSize;
    if (page.isEmpty())
        return;
    const int first = static_cast<int>(m_lines.size());
    // Rows are appended at the bottom; JournalView keeps its scroll position for rows not inserted
    // at row 0.
    beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
    m_lines.append(page);
    endInsertRows();
}

void LogViewModel::dropPurgedLines() {
    // A purge deletes the oldest lines only: the rows held below the oldest line left go.
    const QList<Line> oldestLeft = readLines(Columns + QStringLiteral("ORDER BY Date, rowid LIMIT 1"), {});
    qsizetype keep = m_lines.size();
    if (oldestLeft.isEmpty()) {
        // The table is empty, so every held row goes.
        keep = 0;
    } else {
        const Line &floor = oldestLeft.first();
        while (keep > 0) {
            const Line &line = m_lines.at(keep - 1);
            const int order = line.date.compare(floor.date);
            if (order > 0 || (order == 0 && line.id >= floor.id))
                break;
            --keep;
        }
    }
    if (keep < m_lines.size()) {
        beginRemoveRows({}, static_cast<int>(keep), static_cast<int>(m_lines.size()) - 1);
        m_lines.resize(keep);
        endRemoveRows();
    }
    // More lines are on disk only if the bottom line held is not already the oldest one left. With
    // nothing held the flag stays false, and refresh() then reloads the newest page.
    m_moreOnDisk =
        !oldestLeft.isEmpty() && !m_lines.isEmpty() &&
        (m_lines.last().date != oldestLeft.first().date || m_lines.last().id != oldestLeft.first().id);
}

void LogViewModel::refresh() {
    try {
        // Trimming runs first, so the reload or the insertion below works on a list already
        // cleared of deleted rows.
        dropPurgedLines();
        // Every read below stops at this line, so that lines the engine writes meanwhile are
        // all left to the next refresh.
        const qint64 highest = highestIdOnDisk();
        if (m_lines.isEmpty() || highest < m_highestId) {
            // Nothing held, or the table was emptied and its row ids started again.
            reloadNewestPage(highest);
            return;
        }
        // New lines are counted by row id alone, whatever their dates, to be compared below with
        // those found newer by date.
        const qint64 added = scalar(QStringLiteral("SELECT count(*) FROM Log WHERE rowid > ? AND rowid <= ?"),
                                    {m_highestId, highest});
        if (added == 0)
            return;
        const Line &newest = m_lines.first();
        const QList<Line> newer =
            readLines(Columns + QStringLiteral("WHERE (Date, rowid) > (?, ?) AND rowid <= ?") + NewestFirst,
                      {newest.date, newest.id, highest, PageSize + 1});
        // Examples with PageSize 200: 5 added and 5 found are prepended; 5 added but 4 found means
        // one sorts below the newest held; 250 added gives 201 found, more than a page. The last
        // two cases reload.
        if (newer.size() != added || newer.size() > PageSize) {
            // More new lines than a page, or new lines that sort below the newest one held (the
            // clock went back: the end of summer time, a correction): the newest page is read
            // again rather than holding them all or leaving some out.
            reloadNewestPage(highest);
            return;
        }
        beginInsertRows({}, 0, static_cast<int>(newer.size()) - 1);
        m_lines = newer + m_lines;
        // m_highestId moves only together with the inserted rows, so a read that raises leaves the
        // next refresh to count from the old bound.
        m_highestId = highest;
        endInsertRows();
    } catch (const Error &e) {
        qWarning("Lecture du journal impossible : %s", qUtf8Printable(e.message()));
    }
}

} // namespace velmora
