// The start-up maintenance of the hotel database: compaction, calendar, version, identifier
// sequence, and the two parameters kept in t_Parametre.

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Directories.h"
#include "common/Error.h"
#include "common/FrontEnd.h"
#include "database/TdtmDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <cmath>

namespace velmora {

namespace {

const QDate CalendarFloor(2005, 8, 31);
constexpr int CalendarExtendWhenWithinDays = 730;
constexpr int CalendarHorizonDays = 1095;
constexpr int CompactIntervalDays = 30;
constexpr int CompactRetryDays = 5;

// The key column and table of every table that takes its identifiers from NewId.
struct IdentifierColumn {
    const char *column;
    const char *table;
};
constexpr IdentifierColumn IdentifierColumns[] = {
    {"IdAction", "t_action"},
    {"IdChambre", "t_Chambre"},
    {"IdClient", "t_Client"},
    {"IdCondition", "t_Condition"},
    {"IdConso", "t_Conso"},
    {"IdEvenement", "t_Evenement"},
    {"IdFournisseur", "t_Fournisseur"},
    {"IdModification", "t_Modification"},
    {"IdPartenaire", "t_Partenaire"},
    {"IdProduit", "t_Produit"},
    {"IdRapport", "t_Rapport"},
    {"IdReglement", "t_Reglement"},
    {"IdRegleTarifResa", "t_RegleTarifResa"},
    {"IdRepertoire", "t_Repertoire"},
    {"IdResa", "t_Resa"},
    {"IdSejour", "t_Sejour"},
    {"IdSejourInternet", "t_SejourInternet"},
    {"IdTicket", "t_Ticket"},
    {"IdTVAResa", "t_TVAResa"},
    {"IdTypeResa", "t_TypeResa"},
    {"IdTypeResaTVA", "t_TypeResaTVA"},
    {"IdUtilisateur", "t_Utilisateur"},
};

void rollbackQuietly(TdtmDatabase &db) {
    try {
        db.Rollback();
    } catch (const std::exception &) {
        // The original failure is what the caller reports.
    }
}

// Savepoint statements go unprepared: PostgreSQL cannot prepare them.
void runPlain(TdtmDatabase &db, const QString &sql) {
    if (sql.isEmpty())
        return; // nothing to run on this engine
    db.WriteTrace(sql);
    QSqlQuery query(db.GetConnection());
    if (!query.exec(sql))
        throw Error(query.lastError().text().trimmed());
}

} // namespace

QString TdtmDatabase::resyncIdSql() {
    QStringList lines{QStringLiteral("select MAX(ID) as MaxId FROM"), QStringLiteral("(")};
    bool first = true;
    for (const IdentifierColumn &identifier : IdentifierColumns) {
        if (!first)
            lines << QStringLiteral("union");
        first = false;
        lines << QStringLiteral("select MAX(%1) as ID from %2")
                     .arg(QLatin1String(identifier.column), QLatin1String(identifier.table));
    }
    lines << QStringLiteral(")") << QStringLiteral("as t");
    return lines.join(QLatin1Char('\n'));
}

int TdtmDatabase::GetDatabaseVersion() {
    const QVariant value = ExecuteSQL(
        QStringLiteral("Select dblValeurParametre from t_Parametre where txtNomParametre='VersionDb'"),
        false);
    if (value.isNull()) {
        SetDatabaseVersion(1);
        return 1;
    }
    return static_cast<int>(std::lround(value.toDouble()));
}

void TdtmDatabase::SetDatabaseVersion(int version) {
    const QString n = QString::number(version);
    if (ExecuteSQL(
            QStringLiteral("Update t_Parametre set dblValeurParametre = %1 where txtNomParametre='VersionDb'")
                .arg(n),
            false)
            .toInt() == 1)
        return;
    if (ExecuteSQL(
            QStringLiteral(
                "Insert into t_Parametre (txtNomParametre, dblValeurParametre) values ('VersionDb', %1)")
                .arg(n),
            false)
            .toInt() != 1)
        throw Error(QStringLiteral("Impossible de mettre à jour la version de la base de données."));
}

int TdtmDatabase::CheckDatabaseVersion(int &databaseVersion) {
    databaseVersion = GetDatabaseVersion();
    return ExpectedDatabaseVersion - databaseVersion;
}

QDateTime TdtmDatabase::GetNextCompactDate() {
    return fromDatabaseValue(ExecuteSQL(
        QStringLiteral("Select dtValeurParametre from t_Parametre where txtNomParametre='NextCompactDate'"),
        false));
}

void TdtmDatabase::SetNextCompactDate(const QDateTime &date) {
    const SqlParameters value{{QStringLiteral("value"), date}};
    if (ExecQuery(
            QStringLiteral(
                "Update t_Parametre set dtValeurParametre = :value where txtNomParametre='NextCompactDate'"),
            value) == 1)
        return;
    if (ExecQuery(
            QStringLiteral(
                "Insert into t_Parametre (txtNomParametre, dtValeurParametre) values ('NextCompactDate', "
                ":value )"),
            value) != 1)
        throw Error(QStringLiteral(
            "Impossible de mettre à jour la date de prochain compactage de la base de données."));
}

void TdtmDatabase::CompactDatabase(QString &errorText) {
    errorText.clear();
    if (IsSQLServer())
        return;
    const QDateTime next = GetNextCompactDate();
    const QDateTime now = currentDateTime();
    if (next.isValid() && now <= next)
        return;

    QString failure;
    try {
        Disconnect();
        try {
            CompactJetDatabase(DatabaseFullName());
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        Connect(false);
    } catch (const std::exception &e) {
        if (failure.isEmpty())
            failure = errorMessage(e);
    }
    if (failure.isEmpty()) {
        SetNextCompactDate(now.addDays(CompactIntervalDays));
    } else {
        SetNextCompactDate(now.addDays(CompactRetryDays));
        errorText = failure;
    }
}

int TdtmDatabase::CheckCalendar() {
    WaitCursor cursor;
    int result = 0;
    try {
        StartTransaction();
    } catch (const std::exception &e) {
        WriteTrace(errorMessage(e));
        return -2;
    }
    try {
        const QVariant minimum = ExecuteSQL(QStringLiteral("Select min(dtDate) from t_Calendrier"), false);
        const QVariant maximum = ExecuteSQL(QStringLiteral("Select max(dtDate) from t_Calendrier"), false);
        const QVariant count = ExecuteSQL(QStringLiteral("Select count(*) from t_Calendrier"), false);
        const QDateTime first = fromDatabaseValue(minimum);
        const QDateTime last = fromDatabaseValue(maximum);
        if (!minimum.isNull() && !maximum.isNull() && !count.isNull()) {
            const double span = toDayNumber(last) - toDayNumber(first);
            if (count.toDouble() - 1 != span)
                result = -1;
        }

        QDate lastDay = CalendarFloor;
        if (last.isValid() && last.date() > CalendarFloor)
            lastDay = last.date();
        const QDate today = currentDate();
        if (today.addDays(CalendarExtendWhenWithinDays) > lastDay) {
            const QString sql = QStringLiteral("Insert Into t_Calendrier (dtDate) Values (:value)");
            WriteTrace(sql);
            // Prepared once and executed for every day.
            QSqlQuery insert(GetConnection());
            if (!insert.prepare(sql))
                throw Error(insert.lastError().text().trimmed());
            const QDate end = today.addDays(CalendarHorizonDays);
            for (QDate day = lastDay.addDays(1); day <= end; day = day.addDays(1)) {
                insert.bindValue(QStringLiteral(":value"), dialect().dateTimeParameter(day, usesOdbc()));
                if (!insert.exec())
                    throw Error(insert.lastError().text().trimmed());
            }
            insert.finish();
        }
        Commit();
    } catch (const std::exception &e) {
        rollbackQuietly(*this);
        WriteTrace(errorMessage(e));
        result = -2;
    }
    return result;
}

namespace {

// Raised when the identifiers have run out for a 32-bit key: passed on to the start-up as it is.
class IdentifiersExhausted : public Error {
public:
    using Error::Error;
};

constexpr qint64 LargestThirtyTwoBitValue = 2147483647;

} // namespace

bool TdtmDatabase::isThirtyTwoBitColumn(const QString &table, const QString &column) {
    QSqlQuery query =
        OpenQuery(QStringLiteral("select data_type from information_schema.columns where lower(table_name) = "
                                 "lower(:t) and lower(column_name) = lower(:c)"),
                  {{QStringLiteral("t"), table}, {QStringLiteral("c"), column}});
    const QString type = query.next() ? query.value(0).toString().toLower() : QString();
    query.finish();
    return type == QLatin1String("integer") || type == QLatin1String("int");
}

// SQLite keys are 64-bit. A server's key columns may be 32-bit (integer, int, serial): once the
// largest identifier in use is 2147483647, the next one fits in none of them, and the engine
// would fail every start with a bare overflow.
void TdtmDatabase::requireRoomForIdentifiers(qint64 maximum) {
    if (maximum < LargestThirtyTwoBitValue || dialect().engine() == SqlEngine::SQLite)
        return;
    QString holder;
    QString holderColumn;
    for (const IdentifierColumn &identifier : IdentifierColumns) {
        const QString column = QLatin1String(identifier.column);
        const QString table = QLatin1String(identifier.table);
        QSqlQuery query = OpenQuery(QStringLiteral("select MAX(%1) from %2").arg(column, table));
        const qint64 largest = query.next() ? query.value(0).toLongLong() : 0;
        query.finish();
        if (largest == maximum) {
            holder = table;
            holderColumn = column;
            break;
        }
    }
    auto exhausted = [maximum](const QString &table, const QString &column) {
        return IdentifiersExhausted(
            QStringLiteral(
                "Plus aucun identifiant ne peut être attribué : la table %1 contient l'identifiant "
                "%2 et sa clé %3 est un entier de 32 bits (au plus 2147483647). Passez cette "
                "colonne en bigint, ou renumérotez la table.")
                .arg(table)
                .arg(maximum)
                .arg(column));
    };
    if (!holder.isEmpty() && isThirtyTwoBitColumn(holder, holderColumn))
        throw exhausted(holder, holderColumn);
    if (isThirtyTwoBitColumn(QStringLiteral("t_Sequence"), QStringLiteral("IdSequence")))
        throw exhausted(QStringLiteral("t_Sequence"), QStringLiteral("IdSequence"));
}

int TdtmDatabase::CheckSequence() {
    WaitCursor cursor;
    int result = 0;
    // Checked first: a counter that has run out would fail the identifier drawn below with the
    // engine's bare overflow message.
    try {
        QSqlQuery resync = OpenQuery(resyncIdSql());
        const qint64 maximum = resync.next() ? resync.value(0).toLongLong() : 0;
        resync.finish();
        requireRoomForIdentifiers(maximum);
    } catch (const IdentifiersExhausted &) {
        throw;
    } catch (const std::exception &e) {
        WriteTrace(errorMessage(e));
        return -2;
    }
    // The identifier is taken before the transaction: on SQLite the identifier connection
    // would wait for the main connection's write lock, and that for it.
    qint64 next = 0;
    try {
        next = NewId();
        StartTransaction();
    } catch (const std::exception &e) {
        WriteTrace(errorMessage(e));
        return -2;
    }
    try {
        QSqlQuery resync = OpenQuery(resyncIdSql());
        const qint64 maximum = resync.next() ? resync.value(0).toLongLong() : 0;
        resync.finish();

        bool inOrder = false;
        bool drawAfterCommit = false;
        if (next > maximum) {
            if (IsSQLServer())
                inOrder = true;
            else
                inOrder = ExecuteSQL(QStringLiteral("select count(*) from t_Sequence"), false).toInt() == 1;
        }
        if (!inOrder) {
            const QString m = QString::number(maximum);
            if (IsSQLServer()) {
                // The attempt runs under a savepoint: on PostgreSQL a failed statement spoils the
                // whole transaction, and the commit below must still go through.
                const QString savepoint = QStringLiteral("velmora_reseed");
                try {
                    runPlain(*this, dialect().savepointSql(savepoint));
                    ExecuteSQL(QStringLiteral("delete from t_Sequence"), true);
                    const QString reseed = dialect().reseedSequenceSql(maximum);
                    const QVariant answer = ExecuteSQL(reseed, true);
                    // setval answers NULL, without an error, when the column owns no sequence.
                    if (reseed.startsWith(QLatin1String("select"), Qt::CaseInsensitive) && answer.isNull())
                        throw Error(QStringLiteral("Le compteur de t_Sequence n'a pas pu être recalé."));
                    runPlain(*this, dialect().releaseSavepointSql(savepoint));
                } catch (const std::exception &e) {
                    // Traced first: the reason must be on record even if the rollback fails.
                    WriteTrace(errorMessage(e));
                    runPlain(*this, dialect().rollbackToSavepointSql(savepoint));
                    runPlain(*this, dialect().releaseSavepointSql(savepoint));
                    // The engine refused the reseed: identifiers are drawn until the counter has
                    // passed the largest one in use, once this transaction has ended. They come
                    // through the other connection, which would wait for ever on the rows the
                    // delete locked: SQL Server keeps those locks until the end of the
                    // transaction, the rollback to the savepoint notwithstanding.
                    drawAfterCommit = true;
                }
            } else {
                ExecuteSQL(QStringLiteral("delete from t_Sequence"), true);
                ExecuteSQL(QStringLiteral("insert into t_Sequence (IdSequence, txtSequence) values (1,'X')"),
                           false);
                // Row 1 alone already puts the counter at or past a largest identifier of 0 or 1.
                if (maximum > 1) {
                    ExecuteSQL(
                        QStringLiteral("insert into t_Sequence (IdSequence, txtSequence) values (%1,'X')")
                            .arg(m),
                        false);
                    ExecuteSQL(QStringLiteral("delete from t_Sequence where IdSequence=%1").arg(m), false);
                }
            }
            result = -3;
        }
        Commit();
        if (drawAfterCommit) {
            const int previous = IdGenPacketSize();
            setIdGenPacketSize(1000);
            try {
                while (NewId() <= maximum) {
                }
            } catch (...) {
                setIdGenPacketSize(previous);
                throw;
            }
            setIdGenPacketSize(previous);
        }
    } catch (const std::exception &e) {
        rollbackQuietly(*this);
        WriteTrace(errorMessage(e));
        result = -2;
    }
    return result;
}

} // namespace velmora
