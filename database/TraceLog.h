#pragma once

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <mutex>

namespace velmora {

// The trace file of one start of the program: the SQL text of every statement of the main
// connection and the system's own notes, one line each. Bound values never reach it.
class TraceLog {
public:
    // Creates "<folder>/yyyy_MMdd_hhmm_<thread>.log" empty (folder from LogDir, "." relative to the
    // data folder) and purges the trace files of that form (ownFileName) older than `purgeDays`
    // days. Other files stay, "*.log" of other programs sharing the folder included.
    void open(const QString &logDir, int purgeDays);
    // The whole name of a trace file: four digits, "_", four, "_", four, "_", the thread's number
    // (four digits at least), ".log".
    static QRegularExpression ownFileName();
    bool isActive() const { return m_active; }
    QString fileName() const { return m_fileName; }

    // Appends one line when active; dropped otherwise.
    void write(const QString &text);
    void flush();

    static QString formatLine(const QDateTime &moment, const QString &text);

private:
    std::mutex m_mutex;
    bool m_active = false;
    QString m_fileName;
    QStringList m_pending;
};

} // namespace velmora
