#pragma once

#include "log/LogConnection.h"
#include "log/LogKind.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>

namespace velmora {

// The journal grid's view of the operation log: columns "Date" and "Texte", newest line first,
// read through a read-only connection of its own on the thread that creates it (the window's),
// so that the engine stays the log's only writer.
//
// The table is never copied whole: rows come in pages as the grid scrolls (canFetchMore /
// fetchMore), and refresh() reads only the lines written since the last read and drops the
// oldest rows held that a purge has deleted.
//
// Display: the date as "dd/MM/yyyy HH:mm:ss" text; Qt::EditRole gives the QDateTime. On both
// columns, Qt::ToolTipRole gives the line's whole text and KindRole its LogKind as stored (as an
// int), so that the window can show it whole and give errors their look.
class LogViewModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int PageSize = 200;
    enum Column { DateColumn = 0, TextColumn = 1 };
    static constexpr int KindRole = Qt::UserRole + 1;

    // Opens the log file read-only and reads the first page; raises Error with the database's
    // message when the file cannot be read.
    explicit LogViewModel(const QString &logFile, QObject *parent = nullptr);
    ~LogViewModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

public Q_SLOTS:
    // Called when the engine signals a new line. A read error leaves the rows as they were and
    // is reported as a warning: a slot must not raise.
    void refresh();

private:
    struct Line {
        qint64 id = 0;
        QString date; // as stored: orders the lines
        QDateTime when;
        QString text;
        LogKind kind = LogKind::Information;
    };

    QList<Line> readLines(const QString &sql, const QVariantList &values) const;
    qint64 scalar(const QString &sql, const QVariantList &values) const;
    qint64 highestIdOnDisk() const;
    void reloadNewestPage(qint64 highestId);
    void dropPurgedLines();

    LogConnection m_connection;
    QList<Line> m_lines; // newest first
    bool m_moreOnDisk = false;
    // The highest row id on disk at the last read: a line the engine writes gets a higher one,
    // whatever its date.
    qint64 m_highestId = 0;
};

} // namespace velmora
