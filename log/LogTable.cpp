#include "log/LogTable.h"

#include "log/LogConnection.h"

#include <QSqlQuery>

namespace velmora {

namespace {

// The words by which the journal told a line's kind before the log kept it, in the order they
// are tried: the first that matches gives the kind.
struct KindWords {
    LogKind kind;
    bool atStart; // the text begins with the words; else it holds them anywhere
    QString words;
};

const KindWords KindRule[] = {
    {LogKind::Error, true, QStringLiteral("Erreur")},
    {LogKind::Error, true, QStringLiteral("Impossible ")},
    {LogKind::Error, true, QStringLiteral("StackTrace:")},
    {LogKind::Error, false, QStringLiteral(" : error : ")},
    {LogKind::Alert, false, QStringLiteral(" : surréservation : ")},
    {LogKind::Warning, false, QStringLiteral(" : warning : ")},
    {LogKind::Warning, false, QStringLiteral("surréservation impossible")},
    {LogKind::Warning, false, QStringLiteral(" ignorée : ")},
    {LogKind::Warning, false, QStringLiteral(" non déduite")},
};

int number(LogKind kind) {
    return static_cast<int>(kind);
}

bool hasKindColumn(const LogConnection &connection) {
    bool found = false;
    connection.execute(QStringLiteral("SELECT count(*) FROM pragma_table_info('Log') WHERE name = 'Genre'"),
                       {}, [&found](const QSqlQuery &query) { found = query.value(0).toInt() > 0; });
    return found;
}

// One statement for every line without a kind. instr() compares exactly, case included, as
// the journal's rule did; a line without text gets no match.
void giveKindsByTheirWords(const LogConnection &connection) {
    QString cases;
    QVariantList values;
    for (const KindWords &rule : KindRule) {
        cases += rule.atStart ? QStringLiteral(" WHEN instr(Texte, ?) = 1 THEN ?")
                              : QStringLiteral(" WHEN instr(Texte, ?) > 0 THEN ?");
        values << rule.words << number(rule.kind);
    }
    values << number(LogKind::Information);
    connection.execute(QStringLiteral("UPDATE Log SET Genre = CASE") + cases +
                           QStringLiteral(" ELSE ? END WHERE Genre IS NULL"),
                       values);
}

} // namespace

namespace LogTable {

void prepare(const LogConnection &connection) {
    connection.transaction([&connection] {
        // The row id is declared so that compaction keeps it: it orders the lines of one
        // millisecond. The index serves the newest-first reading and the purge.
        connection.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Log (Id INTEGER PRIMARY KEY, "
                                          "Date TEXT NOT NULL, Texte TEXT, Genre INTEGER)"));
        connection.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Log_Date ON Log (Date)"));
        if (!hasKindColumn(connection))
            connection.execute(QStringLiteral("ALTER TABLE Log ADD COLUMN Genre INTEGER"));
        giveKindsByTheirWords(connection);
    });
}

LogKind kindOf(const QVariant &genre) {
    bool isNumber = false;
    const int value = genre.toInt(&isNumber);
    if (genre.isNull() || !isNumber)
        return LogKind::Information;
    switch (static_cast<LogKind>(value)) {
    case LogKind::Information:
    case LogKind::Warning:
    case LogKind::Error:
    case LogKind::Alert:
        return static_cast<LogKind>(value);
    }
    return LogKind::Information;
}

} // namespace LogTable

} // namespace velmora
