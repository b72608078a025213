#pragma once

#include "app/SetupFolder.h"
#include "common/IniFile.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace velmora {

// One booking channel as the set-up answers it.
struct SetupChannel {
    QString id; // the table's identifier ("AVAILPRO")
    bool ticked = true;
    QString column = QStringLiteral("Type1"); // the room-type column, "Type1" to "Type3"
    int days = 365;
    bool optimised = true;
    // The channel's <prefix>_RoomsKeptBack, 0 to 99; none: the folder's value stays as it is.
    std::optional<int> roomsKeptBack;
};

// The answers of a set-up, each with its default.
struct SetupAnswers {
    static inline const QString DefaultServerUrl = QStringLiteral("https://www.velmora.fr");
    // A database server's connection when the engine is not SQLite and none was given.
    static inline const QString DefaultConnection =
        QStringLiteral("host=localhost port=5432 dbname=hotel user=velmora");

    QString engine = QStringLiteral("sqlite"); // "sqlite", "postgresql" or "odbc"
    // SQLite: the file's path (relative: to the data folder, written "./" + path so that the
    // service reads it there whatever its current folder). PostgreSQL and ODBC: the
    // connection, "host=... port=... dbname=... user=... password=..." (ODBC adds "driver=...").
    QString database = QStringLiteral("Hotel.db");
    QString customerId;
    QString owner;
    QString serverUrl = DefaultServerUrl;
    // Empty: every channel the configuration activates, ticked, with its defaults.
    QList<SetupChannel> channels;
    // Every N minutes; 0 keeps the folder's current schedule when that is not every N minutes
    // (hours, fixed times: SetupModel::currentSchedule).
    int minutes = 15;
    bool reactive = true;
};

// What a preview found for one channel: the free rooms of the first days per room type, as the
// first update would send them.
struct PreviewGrid {
    QString channel;                         // identifier
    QDate from;                              // the first day
    QList<QPair<QString, QList<int>>> rooms; // per room type, in the document's order: its counts
};

// The outcome of one answer's test: what was found, or in French what failed and what to check.
struct SetupCheck {
    bool passed = false;
    QString text;
};

// The set-up of one data folder, free of widgets: the answers, one test per answer, and the end
// that writes both settings files and runs the first real update. The window's assistant and the
// terminal's "Setup" are two faces of it. Nothing is written before `finish`.
class SetupModel {
public:
    explicit SetupModel(const QString &folder);

    QString folder() const { return m_folder; }
    SetupAnswers answers;

    // The program run for the first update and the status (default: this program).
    QString programPath;
    // The service's account ("velmora" for the package's layout, run as root), or empty: the
    // folder and the files are handed to it, the programs are run as it, and a SQLite database it
    // could not write fails the database's test.
    QString serviceAccount;

    // Whether the window's start opens the assistant: no settings for the hotel database, none
    // naming one, or a SQLite file that is not there. A server that does not answer is no
    // question of set-up: its error is shown as usual.
    static bool isNeeded(const QString &databaseConfigFile);

    // The answers of the folder's current files, where they exist: the database, the account,
    // the schedule (minutes 0 when it is not every N minutes) and reactive mode; the channel rows
    // once the database's test has given its identifier (startingChannel).
    void loadCurrent();
    // After loadCurrent, the folder's schedule when it is not every N minutes ("toutes les 2
    // heures", "chaque jour à 06:00, 18:00"), which minutes 0 keeps; empty otherwise.
    QString currentSchedule() const { return m_currentSchedule; }

    // Opens the hotel database as the service will, and lists its rooms per room-type column.
    SetupCheck checkDatabase();
    // Downloads the maker's configuration: which channels it activates.
    SetupCheck checkAccount();
    // Each ticked channel: known, activated by the configuration, a column holding types, days
    // within bounds. Needs both checks above.
    SetupCheck checkChannels();
    // The schedule's interval.
    SetupCheck checkSchedule() const;

    // A simulation per ticked channel, on a copy of the settings in a folder of its own: per
    // channel, the counts of the first days that the first update would send, per room type
    // ("AvailPro, à partir du 13/12/2026 : DBL 2 2 2 2 2 2 2 ; TWN 1 1 1 1 1 1 1").
    SetupCheck preview();
    static constexpr int PreviewDays = 7;
    // After a preview that passed: its counts, per ticked channel.
    const QList<PreviewGrid> &previewGrids() const { return m_previewGrids; }

    // How the data folder is reached and handed over: the service's account, and root's strict
    // checks when run as root. Raises when the service's account does not exist.
    SetupFolder::Options folderOptions() const;

    // Writes Database.ini (0640) and VelmoraTarvix.ini (0600) atomically, then runs the first
    // real update. Passed only when that update succeeded; the text is the update's outcome as
    // "Status" writes it.
    SetupCheck finish();

    // After checkDatabase: per room-type column, the number of rooms of each type.
    const std::array<QMap<QString, int>, 3> &roomTypes() const { return m_roomTypes; }
    // "Type1 : DBL 12, TWN 8" (column counted from 1); "Type2 : aucun type".
    QString roomTypesLine(int column) const;
    // After checkAccount: the identifiers of the channels the configuration activates.
    QStringList activeChannels() const { return m_activeChannels; }
    // The channels the finish will write: the answers', or the starting answers of the active
    // ones (startingChannel).
    QList<SetupChannel> effectiveChannels() const;
    // One active channel's starting answer: its row in the folder's current settings for the
    // database tested, when the channel was shown there (ticked or not, column, days, optimised);
    // otherwise its defaults.
    SetupChannel startingChannel(const QString &id) const;
    // One active channel's defaults: ticked, its usual column when that holds types, otherwise
    // the first that does.
    SetupChannel defaultChannel(const QString &id) const;

    // A connection's "password=" word alone, and the connection without it (what a terminal shows
    // as the default), and the two put together again.
    static QString passwordOf(const QString &connection);
    static QString withoutPassword(const QString &connection);
    static QString withPassword(const QString &connection, const QString &password);

    // A channel's identifier from its identifier or its displayed name, in any case; empty when
    // the table has none.
    static QString channelId(const QString &name);

    // A SQLite database kept outside the data folder, which a confined service may not write
    // without a drop-in: its path; empty for one inside, or a database server.
    QString databaseOutsideFolder() const;

    // The Database.ini text of the answers (the password enciphered); a SQLite file's path made
    // absolute when asked.
    QByteArray databaseIniText(bool absoluteDatabase = false) const;

private:
    struct ProgramOutput {
        int exitCode = -1;
        QString output;
    };
    // This program in `mode` on `folder`, as the service's account when the set-up is for it.
    ProgramOutput runProgram(const QString &folder, const QString &mode) const;
    // The same, started again once when the start asked for it.
    ProgramOutput runStarted(const QString &folder, const QString &mode) const;
    void writeSettings(const SetupFolder &folder, bool absoluteDatabase) const;
    struct Connection {
        QString driverName, hostName, database, userName, password, libraryName;
    };
    Connection connection() const;
    QString databaseFilePath() const;

    QString m_folder;
    // The folder's settings file as loadCurrent found it, if any.
    std::optional<IniFile> m_currentSettings;
    QString m_currentSchedule;
    QString m_databaseId;
    bool m_databaseChecked = false;
    bool m_accountChecked = false;
    std::array<QMap<QString, int>, 3> m_roomTypes;
    QStringList m_activeChannels;
    QList<PreviewGrid> m_previewGrids;
};

} // namespace velmora
