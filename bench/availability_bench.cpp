// How long the availability takes on a hotel of realistic size: the program's one pass, the
// availability statement it replaced (kept as the reference), and the floor: a pass in C++ over
// the whole tables that computes the same counts with nothing to spare. Beside them, the whole
// program's `Simulate` run on the same hotel (start-up, the computation, the request written to its
// file, the shutdown), so that the computation's share of a run shows.
//
// SQLite always; PostgreSQL too when VELMORA_TEST_PG ("host=... port=... user=...") names a
// server. VELMORA_BENCH_PROGRAM may name another build of the program for the `Simulate` runs (to
// measure an earlier version on the same hotels). Prints figures; never fails on time (a
// difference between the rows of the three computations fails it).

#include "channels/AvailabilityComputation.h"
#include "channels/AvailabilityUpload.h"
#include "common/ChannelSettings.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/HttpClient.h"
#include "common/PasswordCipher.h"
#include "database/TdtmDatabase.h"
#include "support/TestProgram.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace velmora;

namespace {

// The program run beside the computations counts from the real today: so do they.
const QDate Today = QDate::currentDate();
constexpr int WindowDays = 730;
constexpr int TypeIndex = 1;
constexpr int Runs = 5;
// A whole run costs a second or more: fewer of them.
constexpr int ProgramRuns = 3;

// Five years of reservations; `yearsAhead` of them lie after today. A hotel books a year ahead
// at most as a rule; two years ahead fills the whole window and is the statement's worst case.
struct HotelSize {
    int rooms;
    int reservations;
    int yearsAhead;
};

enum class Engine { SQLite, PostgreSQL };

struct PgServer {
    QString host;
    int port = 5432;
    QString user = QStringLiteral("postgres");
};

std::optional<PgServer> pgServer() {
    const QString text = qEnvironmentVariable("VELMORA_TEST_PG");
    if (text.isEmpty())
        return std::nullopt;
    PgServer server;
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0);
        const QString value = part.section(QLatin1Char('='), 1);
        if (key == QLatin1String("host"))
            server.host = value;
        else if (key == QLatin1String("port"))
            server.port = value.toInt();
        else if (key == QLatin1String("user"))
            server.user = value;
    }
    return server;
}

[[noreturn]] void fail(const QString &what) {
    std::fprintf(stderr, "availability_bench: %s\n", qPrintable(what));
    std::exit(2);
}

void exec(const QSqlDatabase &db, const QString &sql) {
    QSqlQuery query(db);
    if (!query.exec(sql))
        fail(sql.left(200) + QStringLiteral(" : ") + query.lastError().text());
}

QString schemaFile(Engine engine) {
    // From the source tree: __FILE__ may be relative to wherever the compiler ran.
    const QString folder = QStringLiteral(VELMORA_SOURCE_DIR "/database/schema/");
    return folder +
           (engine == Engine::SQLite ? QStringLiteral("sqlite.sql") : QStringLiteral("postgresql.sql"));
}

void applySchema(const QSqlDatabase &db, Engine engine) {
    QFile file(schemaFile(engine));
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("schema file missing: ") + file.fileName());
    QString script;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QLatin1String("--")))
            script += line + QLatin1Char('\n');
    for (const QString &statement : script.split(QLatin1Char(';')))
        if (!statement.trimmed().isEmpty())
            exec(db, statement.trimmed());
}

// A hotel database of its own for one measurement: created empty from the schema file, loaded
// through a connection of the benchmark, then measured through the database module.
class BenchDatabase {
public:
    BenchDatabase(Engine engine, const QString &folder, const std::optional<PgServer> &server, int serial)
        : m_engine(engine)
        , m_server(server)
        , m_loaderName(QStringLiteral("bench-loader-%1").arg(serial)) {
        QString ini = QStringLiteral("[dtmDatabase: TcxPropertiesStoreComponent]\n");
        if (engine == Engine::SQLite) {
            m_name = folder + QStringLiteral("/Hotel%1.db").arg(serial);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_loaderName);
            db.setDatabaseName(m_name);
            if (!db.open())
                fail(db.lastError().text());
            ini += QStringLiteral("Database=\"%1\"\n").arg(m_name);
        } else {
            m_name = QStringLiteral("velmora_bench_%1_%2").arg(::getpid()).arg(serial);
            exec(admin(), QStringLiteral("CREATE DATABASE %1").arg(m_name));
            connect(m_loaderName, m_name);
            ini +=
                QStringLiteral("DriverName=PostgreSQL\nHostName=\"%1:%2\"\nSQLDatabase=\"%3\"\nUserName=%4\n")
                    .arg(server->host)
                    .arg(server->port)
                    .arg(m_name, server->user);
        }
        applySchema(loader(), engine);
        // The program's data folder: Database.ini names this database.
        m_dataFolder = folder + QStringLiteral("/hotel%1").arg(serial);
        if (!QDir().mkpath(m_dataFolder))
            fail(QStringLiteral("cannot create ") + m_dataFolder);
        m_configFile = m_dataFolder + QStringLiteral("/Database.ini");
        QFile file(m_configFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(ini.toUtf8()) < 0)
            fail(QStringLiteral("cannot write ") + m_configFile);
    }
    ~BenchDatabase() {
        closeLoader();
        if (m_engine == Engine::PostgreSQL) {
            QSqlQuery query(admin());
            query.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        }
    }

    QSqlDatabase loader() { return QSqlDatabase::database(m_loaderName); }
    void closeLoader() {
        if (!QSqlDatabase::contains(m_loaderName))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(m_loaderName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_loaderName);
    }
    QString configFile() const { return m_configFile; }
    QString dataFolder() const { return m_dataFolder; }

private:
    QSqlDatabase admin() { return connect(QStringLiteral("bench-admin"), QStringLiteral("postgres")); }
    QSqlDatabase connect(const QString &connectionName, const QString &database) {
        QSqlDatabase db = QSqlDatabase::contains(connectionName)
                              ? QSqlDatabase::database(connectionName, false)
                              : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setHostName(m_server->host);
        db.setPort(m_server->port);
        db.setUserName(m_server->user);
        db.setDatabaseName(database);
        if (!db.isOpen() && !db.open())
            fail(QStringLiteral("PostgreSQL: ") + db.lastError().text());
        return db;
    }

    Engine m_engine;
    std::optional<PgServer> m_server;
    QString m_loaderName;
    QString m_name;
    QString m_configFile;
    QString m_dataFolder;
};

// Rows of one table, inserted in a transaction: bound on SQLite, many rows per statement on
// PostgreSQL (values made here, never read from outside).
class TableLoader {
public:
    TableLoader(const QSqlDatabase &db, Engine engine, QString insertHead, int columnCount)
        : m_db(db)
        , m_engine(engine)
        , m_head(std::move(insertHead)) {
        if (engine == Engine::SQLite) {
            m_query = QSqlQuery(db);
            QStringList marks;
            for (int i = 0; i < columnCount; ++i)
                marks << QStringLiteral("?");
            if (!m_query.prepare(m_head + QStringLiteral(" values (") + marks.join(QLatin1Char(',')) +
                                 QLatin1Char(')')))
                fail(m_query.lastError().text());
        }
    }
    ~TableLoader() { flush(); }

    // SQL literals: numbers as such, texts and dates quoted, "NULL".
    void add(const QStringList &literals) {
        if (m_engine == Engine::SQLite) {
            for (int i = 0; i < literals.size(); ++i) {
                const QString &literal = literals[i];
                if (literal == QLatin1String("NULL"))
                    m_query.bindValue(i, QVariant(QMetaType(QMetaType::QString)));
                else if (literal.startsWith(QLatin1Char('\'')))
                    m_query.bindValue(i, literal.mid(1, literal.size() - 2));
                else
                    m_query.bindValue(i, literal.toLongLong());
            }
            if (!m_query.exec())
                fail(m_query.lastError().text());
            return;
        }
        m_pending << QLatin1Char('(') + literals.join(QLatin1Char(',')) + QLatin1Char(')');
        if (m_pending.size() >= 1000)
            flush();
    }
    void flush() {
        if (m_pending.isEmpty())
            return;
        exec(m_db, m_head + QStringLiteral(" values ") + m_pending.join(QLatin1Char(',')));
        m_pending.clear();
    }

private:
    QSqlDatabase m_db;
    Engine m_engine;
    QString m_head;
    QSqlQuery m_query;
    QStringList m_pending;
};

QString quoted(const QString &text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}
QString dateLiteral(const QDate &date) {
    return quoted(toDatabaseText(date));
}

// Rooms of three types (DBL half, SGL, STE), a few retired or opened during the window and three
// never listed; reservations over five years, never overlapping within a room, in stays of which
// some are cancelled ("A") or have no partner row.
void generateHotel(BenchDatabase &database, Engine engine, const HotelSize &size) {
    QSqlDatabase db = database.loader();
    std::mt19937 random(20250602);
    const auto uniform = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };

    exec(db, QStringLiteral("BEGIN"));
    {
        TableLoader rooms(db, engine,
                          QStringLiteral("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, "
                                         "txtType2Chambre, txtType3Chambre, dtDebutValiditeChambre, "
                                         "dtFinValiditeChambre)"),
                          7);
        for (int room = 1; room <= size.rooms + 3; ++room) {
            QString type1;
            if (room > size.rooms)
                type1 = room == size.rooms + 1 ? quoted({}) : room == size.rooms + 2 ? quoted("0") : "NULL";
            else
                type1 = quoted(room % 10 < 5 ? "DBL" : room % 10 < 8 ? "SGL" : "STE");
            QDate from(2000, 1, 1), to(2099, 12, 31);
            if (room % 25 == 0)
                to = Today.addDays(200);
            if (room % 40 == 0)
                from = Today.addDays(100);
            rooms.add({QString::number(room), quoted(QStringLiteral("Ch %1").arg(room)), type1,
                       quoted(room % 2 ? "STD" : "SUP"), quoted(room % 3 ? "A" : "B"), dateLiteral(from),
                       dateLiteral(to)});
        }
    }
    {
        TableLoader partners(db, engine,
                             QStringLiteral("insert into t_Partenaire (IdPartenaire, txtNomPartenaire)"), 2);
        for (int partner = 1; partner <= 50; ++partner)
            partners.add({QString::number(partner), quoted(QStringLiteral("Partenaire %1").arg(partner))});
    }
    const int stayCount = size.reservations * 3 / 4;
    {
        TableLoader stays(
            db, engine, QStringLiteral("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour)"), 3);
        for (int stay = 1; stay <= stayCount; ++stay) {
            const int p = uniform(1, 100);
            const QString partner = p <= 3   ? QStringLiteral("999")
                                    : p <= 5 ? QStringLiteral("NULL")
                                             : QString::number(uniform(1, 50));
            const int s = uniform(1, 100);
            const QString status = s <= 8    ? quoted("A")
                                   : s <= 9  ? QStringLiteral("NULL")
                                   : s <= 20 ? quoted({})
                                             : quoted(s <= 60 ? "C" : "P");
            stays.add({QString::number(stay), partner, status});
        }
    }
    {
        TableLoader reservations(
            db, engine,
            QStringLiteral("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, "
                           "dtFinResa)"),
            5);
        const QDate first = Today.addYears(size.yearsAhead - 5);
        const int span = static_cast<int>(first.daysTo(Today.addYears(size.yearsAhead)));
        int id = 0;
        for (int room = 1; room <= size.rooms; ++room) {
            const int count =
                size.reservations / size.rooms + (room <= size.reservations % size.rooms ? 1 : 0);
            std::vector<int> starts(span);
            for (int day = 0; day < span; ++day)
                starts[day] = day;
            std::shuffle(starts.begin(), starts.end(), random);
            starts.resize(count);
            std::sort(starts.begin(), starts.end());
            for (int i = 0; i < count; ++i) {
                const int next = i + 1 < count ? starts[i + 1] : span;
                const int end = std::min(starts[i] + uniform(1, 10), next);
                reservations.add({QString::number(++id), QString::number(uniform(1, stayCount)),
                                  QString::number(room), dateLiteral(first.addDays(starts[i])),
                                  dateLiteral(first.addDays(end))});
            }
        }
    }
    exec(db, QStringLiteral("COMMIT"));
    if (engine == Engine::PostgreSQL)
        exec(db, QStringLiteral("VACUUM ANALYZE")); // what autovacuum does on a live server
}

// A date-time as a day number, read the quickest way: SQLite's "yyyy-MM-dd HH:mm:ss" text by hand,
// PostgreSQL's timestamps from the driver's QDateTime without building another.
double dayNumber(const QVariant &value) {
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text.size() >= 19 && text[4] == QLatin1Char('-') && text[10] == QLatin1Char(' ')) {
            const auto number = [&text](int at, int length) {
                int n = 0;
                for (int i = at; i < at + length; ++i)
                    n = n * 10 + (text[i].unicode() - '0');
                return n;
            };
            const QDate date(number(0, 4), number(5, 2), number(8, 2));
            const int seconds = number(11, 2) * 3600 + number(14, 2) * 60 + number(17, 2);
            return toDayNumber(date) + seconds / 86400.0;
        }
    }
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dateTime = value.toDateTime();
        return toDayNumber(dateTime.date()) + dateTime.time().msecsSinceStartOfDay() / 86400000.0;
    }
    return toDayNumber(fromDatabaseValue(value));
}

// The floor: the same counts from one read of each table.
class FloorPass {
public:
    explicit FloorPass(TdtmDatabase &database)
        : m_database(database) {}

    QList<AvailabilityRow> compute(int typeIndex, const QDate &today, int dayCount) {
        const QDateTime debut(today, QTime(0, 0));
        const QDateTime fin(today.addDays(dayCount), QTime(0, 0));
        const double start = toDayNumber(debut);
        const SqlParameters window{{QStringLiteral("Debut"), debut}, {QStringLiteral("Fin"), fin}};

        std::vector<double> days; // calendar days of the window, as day numbers
        {
            QSqlQuery query = m_database.OpenQuery(
                QStringLiteral(
                    "select dtDate from t_Calendrier where dtDate>=:Debut and dtDate<:Fin order by dtDate"),
                window);
            while (query.next())
                days.push_back(dayNumber(query.value(0)));
        }

        struct Room {
            QString type;
            double from, to;
            std::vector<bool> held;
        };
        std::unordered_map<int, Room> rooms;
        {
            QSqlQuery query = m_database.OpenQuery(
                QStringLiteral("select IdChambre, txtType%1Chambre, dtDebutValiditeChambre, "
                               "dtFinValiditeChambre from t_Chambre")
                    .arg(typeIndex));
            while (query.next())
                rooms.emplace(query.value(0).toInt(),
                              Room{query.value(1).isNull() ? QString() : query.value(1).toString(),
                                   dayNumber(query.value(2)), dayNumber(query.value(3)),
                                   std::vector<bool>(days.size())});
        }
        std::unordered_set<int> partners;
        {
            QSqlQuery query = m_database.OpenQuery(QStringLiteral("select IdPartenaire from t_Partenaire"));
            while (query.next())
                partners.insert(query.value(0).toInt());
        }
        // Stays whose reservations hold their rooms: a partner row, a status other than "A".
        std::unordered_set<int> holding;
        {
            QSqlQuery query = m_database.OpenQuery(
                QStringLiteral("select IdSejour, IdPartenaire, txtStatutSejour from t_Sejour"));
            while (query.next())
                if (!query.value(1).isNull() && partners.count(query.value(1).toInt()) &&
                    !query.value(2).isNull() && query.value(2).toString() != QLatin1String("A"))
                    holding.insert(query.value(0).toInt());
        }
        {
            QSqlQuery query = m_database.OpenQuery(
                QStringLiteral("select IdChambre, IdSejour, dtDebutResa, dtFinResa from t_Resa "
                               "where dtFinResa>:Debut and dtDebutResa<:Fin"),
                window);
            while (query.next()) {
                if (!holding.count(query.value(1).toInt()))
                    continue;
                const auto room = rooms.find(query.value(0).toInt());
                if (room == rooms.end())
                    continue;
                const double from = dayNumber(query.value(2)), to = dayNumber(query.value(3));
                // Calendar days d with from <= d < to, found by their offset from the window's start.
                auto first = std::lower_bound(days.begin(), days.end(), from);
                for (auto day = first; day != days.end() && *day < to; ++day)
                    room->second.held[day - days.begin()] = true;
            }
        }

        std::map<QString, std::vector<const Room *>> types;
        for (const auto &[id, room] : rooms)
            if (room.to >= start && room.from < start + dayCount && !room.type.isEmpty() &&
                room.type != QLatin1String("0"))
                types[room.type].push_back(&room);
        QList<AvailabilityRow> rows;
        for (const auto &[type, members] : types)
            for (size_t i = 0; i < days.size(); ++i) {
                int free = 0;
                for (const Room *room : members)
                    free += room->from <= days[i] && room->to > days[i] && !room->held[i];
                rows.append({dateFromDayNumber(static_cast<int>(std::floor(days[i]))), type, free});
            }
        return rows;
    }

private:
    TdtmDatabase &m_database;
};

struct Timing {
    double wallMs = 1e300; // what the user waits for
    double cpuMs = 1e300;  // this process's processor time: on SQLite the engine's work too, and
                           // steady when the machine is busy with other work
};

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Best of `Runs` runs of each, after one run of each that warms the caches. They alternate, so
// that other work on the machine weighs on all alike.
std::vector<Timing> bestTimes(const std::vector<std::function<void()>> &runs) {
    for (const auto &run : runs)
        run();
    std::vector<Timing> best(runs.size());
    for (int i = 0; i < Runs; ++i)
        for (std::size_t r = 0; r < runs.size(); ++r) {
            QElapsedTimer timer;
            timer.start();
            const double cpu = processCpuMs();
            runs[r]();
            best[r].cpuMs = std::min(best[r].cpuMs, processCpuMs() - cpu);
            best[r].wallMs = std::min(best[r].wallMs, timer.nsecsElapsed() / 1e6);
        }
    return best;
}

QString programPathForRuns() {
    const QString chosen = qEnvironmentVariable("VELMORA_BENCH_PROGRAM");
    return chosen.isEmpty() ? velmora::test::programPath() : chosen;
}

// The whole program, `Simulate` on the hotel: AvailPro ticked for the window on the type column,
// activated by the configuration that the simulator serves. Best wall time of `ProgramRuns`.
double simulateRunMs(const QString &dataFolder) {
    sim::ChannelSimulator simulator;
    sim::SimulatedResponse configuration;
    configuration.body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Velmora><Configurations><Configuration Id=\"DEFAULT\">"
        "<Properties><Property Key=\"Chamonix-Resa_Activated\" Value=\"False\"/>"
        "<Property Key=\"AvailPro_Activated\" Value=\"True\"/></Properties></Configuration>"
        "</Configurations></Velmora>";
    simulator.setResponse(sim::ChannelSimulator::configPath(), configuration);
    const QString settings =
        QStringLiteral(
            "[Installation]\nCustomerId=BENCH\nOwner=Bench\nServerURL=%1\n\n[DataModule]\n"
            "AvailPro_UserName=bench\nAvailPro_Password=%2\nAvailPro_HotelId=H1\n"
            "AvailPro_UpdateInventoryURL=%3\nAvailPro_GetBookingURL=%4\n\n[FormModules]\n"
            "cbxAvailPro_Checked=True\ncbxAvailPro_Visible=True\ncbxAvailProTypeChambre_Text=Type%5\n"
            "edtAvailProNbJour_Value=%6\n")
            .arg(simulator.baseUrl(), encipherPassword(QStringLiteral("bench"), ChannelPasswordKey),
                 simulator.url(sim::ChannelSimulator::updateInventoryPath(AvailProId)),
                 simulator.url(sim::ChannelSimulator::getBookingPath(AvailProId)))
            .arg(TypeIndex)
            .arg(WindowDays);
    QFile file(dataFolder + QStringLiteral("/VelmoraTarvix.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(settings.toUtf8()) < 0)
        fail(QStringLiteral("cannot write ") + file.fileName());
    file.close();

    const auto run = [&dataFolder](bool mustSucceed) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_DATA_DIR"), dataFolder);
        // Its instance lock and socket in the hotel's folder, away from any other instance.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dataFolder);
        environment.insert(QStringLiteral("TMPDIR"), dataFolder);
        program.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        program.start(programPathForRuns(), {QStringLiteral("Simulate")});
        if (!program.waitForFinished(600000))
            fail(QStringLiteral("Simulate did not end: ") + program.errorString());
        const double ms = timer.nsecsElapsed() / 1e6;
        if (mustSucceed && (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0))
            fail(QStringLiteral("Simulate ended with %1:\n%2%3")
                     .arg(program.exitCode())
                     .arg(QString::fromUtf8(program.readAllStandardOutput()),
                          QString::fromUtf8(program.readAllStandardError())));
        return ms;
    };
    // The first start on a fresh hotel brings the identifier sequence in line with the tables and
    // asks for a restart, as it would at an installation; it also warms the caches.
    run(false);
    double best = 1e300;
    for (int i = 0; i < ProgramRuns; ++i)
        best = std::min(best, run(true));
    return best;
}

struct Result {
    Engine engine;
    HotelSize size;
    qsizetype rows;
    Timing statement;
    Timing onePass;
    Timing floor;
    double simulateMs;
    bool equal;
};

QString firstDifference(const QList<AvailabilityRow> &expected, const QList<AvailabilityRow> &actual) {
    qsizetype i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    const auto show = [](const QList<AvailabilityRow> &rows, qsizetype i) {
        return i < rows.size() ? QStringLiteral("%1 %2 %3")
                                     .arg(rows[i].type, rows[i].date.toString(Qt::ISODate))
                                     .arg(rows[i].count)
                               : QStringLiteral("(none)");
    };
    return QStringLiteral("row %1: %2 against %3").arg(i).arg(show(expected, i), show(actual, i));
}

Result measure(Engine engine, const HotelSize &size, const QString &folder,
               const std::optional<PgServer> &server, int serial) {
    BenchDatabase database(engine, folder, server, serial);
    QElapsedTimer loading;
    loading.start();
    generateHotel(database, engine, size);
    database.closeLoader();

    auto hotel = std::make_unique<TdtmDatabase>(database.configFile());
    hotel->ApplySettings();
    hotel->Connect(false);
    if (hotel->CheckCalendar() < 0)
        fail(QStringLiteral("calendar not built"));
    std::printf("  %s, %d rooms, %d reservations, %d year(s) ahead: built in %.1f s\n",
                engine == Engine::SQLite ? "SQLite" : "PostgreSQL", size.rooms, size.reservations,
                size.yearsAhead, loading.elapsed() / 1000.0);
    std::fflush(stdout);

    // The one pass as the upload runs it; the statement as the program ran it before.
    HttpClient http;
    AvailabilityUpload upload(*hotel, http, [](const QString &, LogKind) {});
    AvailabilityComputation computation(*hotel);
    FloorPass floor(*hotel);
    QList<AvailabilityRow> statementRows, onePassRows, floorRows;
    const std::vector<Timing> timings =
        bestTimes({[&] { statementRows = computation.computeByStatement(TypeIndex, Today, WindowDays); },
                   [&] { onePassRows = upload.computeAvailability(TypeIndex, Today, WindowDays); },
                   [&] { floorRows = floor.compute(TypeIndex, Today, WindowDays); }});
    hotel.reset();
    const bool equal = statementRows == onePassRows && statementRows == floorRows;
    if (statementRows != onePassRows)
        std::printf("  statement against one pass, first difference at %s\n",
                    qPrintable(firstDifference(statementRows, onePassRows)));
    if (statementRows != floorRows)
        std::printf("  statement against floor, first difference at %s\n",
                    qPrintable(firstDifference(statementRows, floorRows)));

    const double simulateMs = simulateRunMs(database.dataFolder());
    return {engine, size, statementRows.size(), timings[0], timings[1], timings[2], simulateMs, equal};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    setClockForTesting([] { return QDateTime(Today, QTime(9, 0)); });
    QTemporaryDir folder;
    const std::optional<PgServer> server = pgServer();

    std::vector<Engine> engines{Engine::SQLite};
    if (server)
        engines.push_back(Engine::PostgreSQL);
    const HotelSize sizes[] = {{100, 50000, 1}, {300, 200000, 1}, {100, 50000, 2}, {300, 200000, 2}};

    std::vector<Result> results;
    int serial = 0;
    for (Engine engine : engines)
        for (const HotelSize &size : sizes)
            results.push_back(measure(engine, size, folder.path(), server, ++serial));

    std::printf("\nAvailability, %d-day window from %s, type column %d; best of %d runs (Simulate: of %d)\n"
                "(statement: the availability statement, run and read as the program did; one pass: the\n"
                "program's computation; floor: one pass in C++ over the whole tables giving the same rows;\n"
                "processor: time of this process, steady on a busy machine; Simulate: the whole program,\n"
                "%s, on the same hotel, wall time)\n\n",
                WindowDays, qPrintable(Today.toString(Qt::ISODate)), TypeIndex, Runs, ProgramRuns,
                qPrintable(programPathForRuns()));
    std::printf("%-10s %5s %7s %5s | %-17s | %-17s | %-17s | %-19s | %8s | %s\n", "", "", "", "years",
                "statement (ms)", "one pass (ms)", "floor (ms)", "wall ratio to floor", "Simulate", "");
    std::printf("%-10s %5s %7s %5s | %7s %9s | %7s %9s | %7s %9s | %9s %9s | %8s | %s\n", "engine", "rooms",
                "resas", "ahead", "wall", "processor", "wall", "processor", "wall", "processor", "statement",
                "one pass", "(ms)", "same rows");
    bool allEqual = true;
    for (const Result &r : results) {
        const bool sqlite = r.engine == Engine::SQLite;
        std::printf(
            "%-10s %5d %7d %5d | %7.1f %9.1f | %7.1f %9.1f | %7.1f %9.1f | %8.2fx %8.2fx | %8.0f | %s\n",
            sqlite ? "SQLite" : "PostgreSQL", r.size.rooms, r.size.reservations, r.size.yearsAhead,
            r.statement.wallMs, r.statement.cpuMs, r.onePass.wallMs, r.onePass.cpuMs, r.floor.wallMs,
            r.floor.cpuMs, r.statement.wallMs / r.floor.wallMs, r.onePass.wallMs / r.floor.wallMs,
            r.simulateMs, r.equal ? "yes" : "NO");
        allEqual = allEqual && r.equal;
    }
    std::printf("(%lld rows per window and hotel)\n", static_cast<long long>(results.front().rows));
    if (!server)
        std::printf("\n(PostgreSQL skipped: VELMORA_TEST_PG is not set)\n");
    setClockForTesting({});
    return allEqual ? 0 : 1;
}
