/*
 * Holds the answers of a hotel's set-up and turns them into its two settings files, testing each
 * part against the database, the remote configuration server and the program itself. loadCurrent
 * fills the answers from files already in the data folder. checkDatabase records room types and
 * the database identifier, checkAccount the activated channels, and checkChannels refuses to run
 * before both have passed. preview writes the settings into a scratch folder and simulates there;
 * finish writes them through SetupFolder and runs the first real update. Results live in members,
 * so a check must be repeated after its answers change.
 */
#include "app/SetupModel.h"

#include "app/FormSettings.h"
#include "app/ModuleSettings.h"
#include "channels/DataModuleSettings.h"
#include "channels/InstallationIdentity.h"
#include "channels/RemoteConfiguration.h"
#include "common/ChannelTable.h"
#include "common/DataFolder.h"
#include "common/DatabaseIni.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "common/IniFile.h"
#include "common/PasswordCipher.h"
#include "database/DatabaseSettings.h"
#include "database/TdtmDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora {

namespace {

const QString DatabaseSection = DatabaseIni::SettingsSection;
const QString InstallationSection = QStringLiteral("Installation");

// "host=h port=5432 dbname=d user=u password=p driver=x" as a map of its words.
QMap<QString, QString> connectionWords(const QString &text) {
    QMap<QString, QString> words;
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.insert(part.section(QLatin1Char('='), 0, 0).toLower(), part.section(QLatin1Char('='), 1));
    return words;
}

// Falls back to the number when the account or group database has no entry.
QString userName(uid_t uid) {
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid) {
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

// Whether `account` may write `path` by its mode bits (a folder: write and enter).
bool accountMayWrite(const struct stat &info, const passwd &account, bool folder) {
    // Octal bits 2 (write) and 1 (search): a folder needs both, so 3; a file needs write, so 2.
    const mode_t wanted = folder ? 3 : 2; // write, and search for a folder
    if (account.pw_uid == 0)
        return true;
    // Owner bits when the account owns the file, else group bits when one of its groups matches,
    // else the others' bits; a match lacking the bits denies without looking further. Example: a
    // folder 0750 whose group includes the account: (0750 >> 3) & 3 is 1, not 3, so not writable.
    if (info.st_uid == account.pw_uid)
        return ((info.st_mode >> 6) & wanted) == wanted;
    // Room for 64 groups: getgrouplist returns -1 when the account has more, and then only the
    // others' bits decide.
    int count = 64;
    std::vector<gid_t> groups(count);
    if (::getgrouplist(account.pw_name, account.pw_gid, groups.data(), &count) >= 0) {
        groups.resize(count);
        if (std::find(groups.begin(), groups.end(), info.st_gid) != groups.end())
            return ((info.st_mode >> 3) & wanted) == wanted;
    }
    return (info.st_mode & wanted) == wanted;
}

// The service runs as its own account: a SQLite database it could not write (or whose folder,
// where SQLite writes its journal, it could not write) is named with its owner and mode, and what
// to change; empty when it may.
QString serviceWriteProblem(const QString &file, const QString &account) {
    // An unknown account is itself the problem returned.
    const passwd *entry = ::getpwnam(account.toLocal8Bit().constData());
    if (!entry)
        return QStringLiteral("Le compte du service, %1, n'existe pas : installez le paquet d'abord.")
            .arg(account);
    const QString folder = QFileInfo(file).absolutePath();
    // The file is tested first, then its folder, and only the first one failing is named; a path
    // that cannot be stat'ed, for example one that does not exist, is passed over.
    for (const bool isFolder : {false, true}) {
        const QString target = isFolder ? folder : file;
        struct stat info {};
        if (::stat(QFile::encodeName(target).constData(), &info) != 0 ||
            accountMayWrite(info, *entry, isFolder))
            continue;
        // Octal, at least three digits after the leading 0: mode 0644 shows "0644", 04755 shows
        // "04755".
        const QString mode = QStringLiteral("0%1").arg(info.st_mode & 07777, 3, 8, QLatin1Char('0'));
        if (!isFolder)
            return QStringLiteral(
                       "La base de données %1 est en lecture seule pour le compte du service, %2 : le "
                       "fichier appartient à %3 (groupe %4), mode %5. Donnez-le à ce compte avec le droit "
                       "d'écriture, par exemple : sudo chown %2: %1 && sudo chmod 0600 %1")
                .arg(file, account, userName(info.st_uid), groupName(info.st_gid), mode);
        return QStringLiteral(
                   "Le dossier %1, qui contient la base de données %2, est en lecture seule pour le compte "
                   "du service, %3 : il appartient à %4 (groupe %5), mode %6. SQLite écrit son journal à "
                   "côté de la base : donnez à ce compte l'écriture sur ce dossier, par exemple : sudo "
                   "chown %3: %1 && sudo chmod 0750 %1")
            .arg(folder, file, account, userName(info.st_uid), groupName(info.st_gid), mode);
    }
    return {};
}

// A schedule that is not every N minutes, in words: what the set-up keeps unless told otherwise.
QString scheduleText(const FormSettings &form) {
    // Hours mode names its interval; any other mode lists only the ticked fixed times, so two
    // ticked times A and B give "chaque jour à A, B".
    if (form.frequencyMode == FormSettings::Hours)
        return QStringLiteral("toutes les %1 heures").arg(form.value);
    QStringList times;
    for (const StartingTime &time : form.startingTimes)
        if (time.checked)
            times << time.time;
    if (times.isEmpty())
        return QStringLiteral("à heures fixes, aucune heure active");
    return QStringLiteral("chaque jour à %1").arg(times.join(QStringLiteral(", ")));
}

// The opening's messages name the Database.ini setting that chose the database; here it is the
// answer, which only the finish writes there.
QString answeredDatabase(QString message, const QString &databaseIni) {
    // Three phrasings are rewritten: the path in angle brackets, bare, and at the start of a
    // sentence; any other text is left as it is.
    const QString written = QStringLiteral("réponse du paramétrage, que la fin écrira dans ") + databaseIni;
    message.replace(QStringLiteral("paramètre Database de <%1>").arg(databaseIni), written);
    message.replace(QStringLiteral("paramètre Database de %1").arg(databaseIni), written);
    message.replace(QStringLiteral("Paramètre Database de %1").arg(databaseIni),
                    QStringLiteral("Réponse du paramétrage, que la fin écrira dans ") + databaseIni);
    return message;
}

// A SQLite path relative to the data folder as the program reads one there: from "." on.
QString dataFolderRelative(const QString &path) {
    // "Hotel.db" becomes "./Hotel.db"; empty and absolute paths, and those already starting with
    // "." such as "./x" or "../x", are returned unchanged.
    if (path.isEmpty() || !QDir::isRelativePath(path) || path.startsWith(QLatin1Char('.')))
        return path;
    return QStringLiteral("./") + path;
}

} // namespace

// The folder is made absolute and cleaned so the prefix test in databaseOutsideFolder and the
// paths built from it agree; programPath is the running executable, which runProgram starts again.
SetupModel::SetupModel(const QString &folder)
    : programPath(QCoreApplication::applicationFilePath())
    , m_folder(QDir::cleanPath(QDir(folder).absolutePath())) {}

// Matches a table entry's id or display name, ignoring case, and returns the id, so an answer
// typed either way maps to one channel; empty when nothing matches.
QString SetupModel::channelId(const QString &name) {
    for (const ChannelDefinition &definition : channelTable())
        if (name.compare(definition.id, Qt::CaseInsensitive) == 0 ||
            name.compare(definition.displayName, Qt::CaseInsensitive) == 0)
            return definition.id;
    return {};
}

QString SetupModel::passwordOf(const QString &connection) {
    return connectionWords(connection).value(QStringLiteral("password"));
}

QString SetupModel::withoutPassword(const QString &connection) {
    // Each word whose key is "password", in any case, is dropped; the other words keep their
    // order.
    QStringList words;
    for (const QString &part : connection.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (part.section(QLatin1Char('='), 0, 0).toLower() != QLatin1String("password"))
            words << part;
    return words.join(QLatin1Char(' '));
}

QString SetupModel::withPassword(const QString &connection, const QString &password) {
    const QString rest = withoutPassword(connection);
    // The password goes last: "host=h password=x user=u" with "y" gives "host=h user=u
    // password=y"; an empty password leaves none.
    return password.isEmpty() ? rest : rest + QStringLiteral(" password=") + password;
}

bool SetupModel::isNeeded(const QString &databaseConfigFile) {
    if (!QFileInfo(databaseConfigFile).isFile())
        return true;
    DatabaseSettings settings;
    try {
        settings = DatabaseSettings::load(databaseConfigFile);
    } catch (const std::exception &) {
        // An unreadable file is not set up again over: the start names it.
        return false;
    }
    // A server database is not judged here; only a missing SQLite file can make a set-up needed.
    if (settings.isServerMode())
        return false;
    const QString file = settings.databaseFullName();
    // Needed when the SQLite setting is empty or names no existing file.
    return file.isEmpty() || !QFileInfo(file).isFile();
}

void SetupModel::loadCurrent() {
    // Root reads no file through a link that the folder's account could have planted.
    const auto readable = [](const QString &path) {
        const QFileInfo file(path);
        return file.isFile() && !(::geteuid() == 0 && file.isSymLink());
    };
    // Both files are optional: a missing or refused one leaves the answers it would fill at their
    // defaults.
    const QString databaseIni = m_folder + QLatin1Char('/') + DatabaseSettingsFileName;
    if (readable(databaseIni)) {
        const DatabaseSettings settings = DatabaseSettings::load(databaseIni);
        if (!settings.isServerMode()) {
            answers.engine = QStringLiteral("sqlite");
            answers.database = settingPath(settings.Database);
            // Shown as typed: "Hotel.db", which is written back "./Hotel.db".
            if (answers.database.startsWith(QLatin1String("./")))
                answers.database = answers.database.mid(2);
        } else {
            // ODBC is recognised by "ODBC" anywhere in the driver name, in any case; every other
            // server driver is shown as postgresql.
            const bool odbc = settings.DriverName.contains(QLatin1String("ODBC"), Qt::CaseInsensitive);
            answers.engine = odbc ? QStringLiteral("odbc") : QStringLiteral("postgresql");
            QString host;
            // splitHostName separates "host:port"; port stays -1 when none is given and is then
            // left out of the text.
            int port = -1;
            DatabaseSettings::splitHostName(settings.HostName, host, port);
            QString text = QStringLiteral("host=%1").arg(host);
            if (port > 0)
                text += QStringLiteral(" port=%1").arg(port);
            text += QStringLiteral(" dbname=%1 user=%2").arg(settings.SQLDatabase, settings.UserName);
            // A stored password is deciphered when PasswordEncrypted is 1, so the answer holds it
            // in clear; databaseIniText enciphers it again when writing.
            const QString password = settings.PasswordEncrypted == 1
                                         ? DecipherPassword(settings.Password, DatabasePasswordKey)
                                         : settings.Password;
            if (!password.isEmpty())
                text += QStringLiteral(" password=") + password;
            if (odbc && !settings.LibraryName.isEmpty())
                text += QStringLiteral(" driver=") + settings.LibraryName;
            // Example: host db, port 5432, database hotel, user app gives "host=db port=5432
            // dbname=hotel user=app".
            answers.database = text;
        }
    }
    IniFile ini(m_folder + QLatin1Char('/') + SettingsFileName);
    // No readable settings file: identity, schedule and channels keep their defaults, and
    // m_currentSettings stays empty so startingChannel uses defaults too.
    if (!readable(ini.path()) || !ini.load())
        return;
    // Kept for startingChannel, which can read channel rows only once checkDatabase has the
    // database identifier.
    m_currentSettings = ini;
    const InstallationIdentity identity = InstallationIdentity::read(ini);
    answers.customerId = identity.customerId;
    answers.owner = identity.owner;
    // An empty server address keeps the default answer.
    if (!identity.serverUrl.isEmpty())
        answers.serverUrl = identity.serverUrl;
    FormSettings form;
    form.read(ini);
    // Minutes mode fills the interval; any other set mode is kept as text and minutes 0 then means
    // keep it, which checkSchedule and writeSettings honour; with no mode the minutes keep their
    // default.
    if (form.frequencyMode == FormSettings::Minutes) {
        answers.minutes = form.value;
    } else if (form.frequencyMode != FormSettings::NoMode) {
        m_currentSchedule = scheduleText(form);
        answers.minutes = 0;
    }
    answers.reactive = form.reactive;
}

SetupModel::Connection SetupModel::connection() const {
    Connection c;
    // SQLite needs only the path; the other engines are built from the answer's words.
    if (answers.engine == QLatin1String("sqlite")) {
        c.database = answers.database;
        return c;
    }
    const QMap<QString, QString> words = connectionWords(answers.database);
    c.driverName =
        answers.engine == QLatin1String("odbc") ? QStringLiteral("ODBC") : QStringLiteral("PostgreSQL");
    c.hostName = words.value(QStringLiteral("host"));
    // A port is joined to the host, "db" and "5432" giving "db:5432"; without one the host stands
    // alone.
    if (words.contains(QStringLiteral("port")))
        c.hostName += QLatin1Char(':') + words.value(QStringLiteral("port"));
    c.database = words.value(QStringLiteral("dbname"));
    c.userName = words.value(QStringLiteral("user"));
    c.password = words.value(QStringLiteral("password"));
    c.libraryName = words.value(QStringLiteral("driver"));
    return c;
}

QString SetupModel::databaseFilePath() const {
    // A relative answer is resolved against the data folder; an absolute one is kept as it is.
    return QDir(m_folder).absoluteFilePath(settingPath(answers.database));
}

QString SetupModel::databaseOutsideFolder() const {
    if (answers.engine != QLatin1String("sqlite"))
        return {};
    const QString file = QDir::cleanPath(databaseFilePath());
    // The "/" in the prefix keeps a sibling such as "/srv/velmora2/h.db" from counting as inside
    // "/srv/velmora"; a file outside is returned, one inside gives empty, and a server engine
    // always gives empty.
    return file.startsWith(m_folder + QLatin1Char('/')) ? QString() : file;
}

QByteArray SetupModel::databaseIniText(bool absoluteDatabase) const {
    IniFile ini;
    const Connection c = connection();
    if (answers.engine == QLatin1String("sqlite")) {
        // The absolute form serves a copy written to another folder; the relative form is written
        // "./"-prefixed so the program finds the file from the data folder.
        const QString path =
            absoluteDatabase ? databaseFilePath() : dataFolderRelative(settingPath(c.database));
        ini.setValue(DatabaseSection, QStringLiteral("Database"), QLatin1Char('"') + path + QLatin1Char('"'));
    } else {
        const auto quoted = [](const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
        ini.setValue(DatabaseSection, QStringLiteral("DriverName"), c.driverName);
        if (!c.libraryName.isEmpty())
            ini.setValue(DatabaseSection, QStringLiteral("LibraryName"), quoted(c.libraryName));
        ini.setValue(DatabaseSection, QStringLiteral("HostName"), quoted(c.hostName));
        ini.setValue(DatabaseSection, QStringLiteral("SQLDatabase"), quoted(c.database));
        ini.setValue(DatabaseSection, QStringLiteral("UserName"), quoted(c.userName));
        // The password is stored enciphered with PasswordEncrypted=1, as loadCurrent reads it
        // back; with no password both keys are left out.
        if (!c.password.isEmpty()) {
            ini.setValue(DatabaseSection, QStringLiteral("Password"),
                         quoted(encipherPassword(c.password, DatabasePasswordKey)));
            ini.setValue(DatabaseSection, QStringLiteral("PasswordEncrypted"), QStringLiteral("1"));
        }
    }
    return ini.toText();
}

SetupCheck SetupModel::checkDatabase() {
    // Both results are cleared first, so any failure below leaves checkChannels refusing and no
    // room types from an earlier test.
    m_databaseChecked = false;
    m_roomTypes = {};
    const QStringList engines{QStringLiteral("sqlite"), QStringLiteral("postgresql"), QStringLiteral("odbc")};
    if (!engines.contains(answers.engine))
        return {false, QStringLiteral("Moteur de base de données inconnu : %1 (sqlite, postgresql ou odbc).")
                           .arg(answers.engine)};
    if (answers.database.trimmed().isEmpty())
        return {false, QStringLiteral("Aucune base de données n'est indiquée.")};
    try {
        // Opened as the service opens it: the settings it will read, and the file's own checks.
        TdtmDatabase database(m_folder + QLatin1Char('/') + DatabaseSettingsFileName);
        // The settings are replaced whole by the answers, so nothing of an existing Database.ini
        // takes part in the test.
        DatabaseSettings &settings = database.settings();
        settings = DatabaseSettings{};
        const Connection c = connection();
        if (answers.engine == QLatin1String("sqlite")) {
            // SQLite is opened by its absolute path, independent of the working folder.
            settings.Database = databaseFilePath();
        } else {
            settings.DriverName = c.driverName;
            settings.HostName = c.hostName;
            settings.SQLDatabase = c.database;
            settings.Database = c.database;
            settings.UserName = c.userName;
            settings.Password = c.password;
            settings.LibraryName = c.libraryName;
        }
        database.ApplySettings();
        database.Connect(false);
        // Only after Connect and only for SQLite with a service account: the file's and its
        // folder's modes are then checked against that account.
        if (answers.engine == QLatin1String("sqlite") && !serviceAccount.isEmpty()) {
            const QString problem = serviceWriteProblem(databaseFilePath(), serviceAccount);
            if (!problem.isEmpty())
                return {false, problem};
        }
        QSqlQuery query(database.GetConnection());
        // Each of the three room-type columns is counted per distinct non-empty value, sorted,
        // into m_roomTypes[0] to [2]; any failing query is reported as the missing t_Chambre
        // table.
        for (int column = 1; column <= 3; ++column) {
            const QString field = QStringLiteral("txtType%1Chambre").arg(column);
            if (!query.exec(
                    QStringLiteral("select %1, count(*) from t_Chambre where %1 is not null and %1 <> '' "
                                   "group by %1 order by %1")
                        .arg(field)))
                return {false,
                        QStringLiteral("La base de données ne contient pas la table des chambres "
                                       "(t_Chambre) : créez-la avec les fichiers de database/schema.")};
            while (query.next())
                m_roomTypes[column - 1].insert(query.value(0).toString(), query.value(1).toInt());
        }
        query.finish();
        m_databaseId.clear();
        // The database identifier is optional: with no row or a failing query it stays empty.
        if (query.exec(QStringLiteral("select txtValeurParametre from t_Parametre where "
                                      "txtNomParametre='IdentifiantDb'")) &&
            query.next())
            m_databaseId = query.value(0).toString();
        query.finish();
    } catch (const std::exception &e) {
        // Errors from opening or connecting are returned with the Database.ini wording turned into
        // the answer's.
        return {false,
                answeredDatabase(errorMessage(e), m_folder + QLatin1Char('/') + DatabaseSettingsFileName)};
    }
    m_databaseChecked = true;
    QStringList lines;
    for (int column = 1; column <= 3; ++column)
        lines << roomTypesLine(column);
    return {true, lines.join(QLatin1Char('\n'))};
}

QString SetupModel::roomTypesLine(int column) const {
    QStringList types;
    // Example: Double with 12 rooms and Single with 4 in column 1 give "Type1 : Double 12, Single
    // 4", in the map's sorted order; an empty column gives "aucun type".
    const QMap<QString, int> &counts = m_roomTypes.at(column - 1);
    for (auto it = counts.begin(); it != counts.end(); ++it)
        types << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    return QStringLiteral("Type%1 : %2")
        .arg(column)
        .arg(types.isEmpty() ? QStringLiteral("aucun type") : types.join(QStringLiteral(", ")));
}

SetupCheck SetupModel::checkAccount() {
    // Cleared first, so a failed check leaves no active channels and checkChannels refusing.
    m_accountChecked = false;
    m_activeChannels.clear();
    if (answers.customerId.trimmed().isEmpty())
        return {false, QStringLiteral("Le numéro de client est vide : il figure sur le contrat de Velmora.")};
    InstallationIdentity identity;
    identity.customerId = answers.customerId;
    identity.owner = answers.owner;
    identity.serverUrl = answers.serverUrl;
    if (identity.serverUrl.isEmpty())
        return {false, QStringLiteral("L'adresse du serveur est vide (par défaut : %1).")
                           .arg(SetupAnswers::DefaultServerUrl)};
    HttpClient http;
    QStringList lines;
    // Every message the remote configuration logs counts as failure; all are collected and
    // returned together.
    RemoteConfiguration configuration(http, [&lines](const QString &line, LogKind) { lines << line; });
    RemoteConfiguration::ChannelSettingsMap channels;
    // Each channel of the table is asked for, starting from empty settings; update marks those the
    // configuration activates.
    for (const ChannelDefinition &definition : channelTable())
        channels.insert(definition.id, ChannelSettings{});
    // m_databaseId is whatever the last checkDatabase read, empty before it.
    configuration.update(identity, m_databaseId, channels);
    if (!lines.isEmpty())
        return {false,
                lines.join(QLatin1Char('\n')) +
                    QStringLiteral("\nVérifiez le numéro de client, le nom du propriétaire et l'adresse "
                                   "du serveur, ainsi que l'accès à Internet de cette machine.")};
    for (const ChannelDefinition &definition : channelTable())
        if (channels.value(definition.id).activated)
            m_activeChannels << definition.id;
    // The configuration common to every customer applies to any number, known or not.
    if (m_activeChannels.isEmpty() && !configuration.customerFound())
        return {false,
                QStringLiteral("Numéro de client inconnu : le serveur %1 n'a aucune configuration pour le "
                               "client %2. Vérifiez le numéro sur le contrat de Velmora.")
                    .arg(answers.serverUrl, answers.customerId)};
    if (m_activeChannels.isEmpty())
        return {false,
                QStringLiteral("La configuration du client %1 n'active aucun canal : demandez à Velmora "
                               "d'activer vos canaux.")
                    .arg(answers.customerId)};
    m_accountChecked = true;
    QStringList names;
    for (const QString &id : m_activeChannels)
        names << channelDisplayName(id);
    return {true, QStringLiteral("Canaux activés : %1").arg(names.join(QStringLiteral(", ")))};
}

QList<SetupChannel> SetupModel::effectiveChannels() const {
    // Channels given in the answers replace the starting list entirely; otherwise each activated
    // channel starts from the current settings or defaults.
    if (!answers.channels.isEmpty())
        return answers.channels;
    QList<SetupChannel> channels;
    for (const QString &id : m_activeChannels)
        channels << startingChannel(id);
    return channels;
}

SetupChannel SetupModel::startingChannel(const QString &id) const {
    SetupChannel channel = defaultChannel(id);
    // Without current settings or a checked database, whose identifier names the sections read
    // below, the defaults are used.
    if (!m_currentSettings || !m_databaseChecked)
        return channel;
    ModuleSettings rows;
    rows.read(*m_currentSettings, m_databaseId);
    const ChannelModuleSettings &row = rows.channel(id);
    ChannelSettings account;
    readSettings(channelAccountKeys(channelDefinition(id)),
                 SettingsView(*m_currentSettings, channelSection(m_databaseId)), account);
    // Rooms kept back come from the account keys even when the row is hidden.
    channel.roomsKeptBack = account.roomsKeptBack;
    // A hidden row is the grid of a channel that was not active: no choice of the hotel's.
    if (!row.visible)
        return channel;
    channel.ticked = row.checked;
    // The saved column is taken only when roomTypeNumber is positive; otherwise the default column
    // stays.
    if (row.roomTypeNumber() > 0)
        channel.column = row.roomTypeText;
    channel.days = row.dayCount;
    channel.optimised = row.optimised;
    return channel;
}

SetupChannel SetupModel::defaultChannel(const QString &id) const {
    SetupChannel channel;
    channel.id = id;
    channel.column = channelDefinition(id).defaultRoomType;
    // 0 to 2 for Type1 to Type3, -1 for any other text.
    const int usual = static_cast<int>(ModuleSettings::RoomTypes.indexOf(channel.column));
    // When the default column is unknown or empty here, the first column holding rooms is taken:
    // default Type2, with Type2 empty and Type1 filled, gives Type1. With all three empty the
    // default stays and checkChannels refuses it.
    if (usual < 0 || m_roomTypes.at(usual).isEmpty())
        for (int column = 0; column < 3; ++column)
            if (!m_roomTypes.at(column).isEmpty()) {
                channel.column = ModuleSettings::RoomTypes.at(column);
                break;
            }
    return channel;
}

SetupCheck SetupModel::checkChannels() {
    if (!m_databaseChecked || !m_accountChecked)
        return {false, QStringLiteral("Testez d'abord la base de données et le compte client.")};
    QStringList lines;
    for (const SetupChannel &channel : effectiveChannels()) {
        const QString id = channelId(channel.id);
        // An unknown channel fails even when it is unticked.
        if (id.isEmpty())
            return {false, QStringLiteral("Canal inconnu : %1 (AvailPro ou Chamonix-Resa).").arg(channel.id)};
        if (!channel.ticked)
            continue;
        const QString name = channelDisplayName(id);
        if (!m_activeChannels.contains(id))
            return {false, QStringLiteral("%1 : canal non activé par la configuration du client %2.")
                               .arg(name, answers.customerId)};
        // indexOf gives -1 for an unknown column, so column is 0 then and 1 to 3 otherwise.
        const int column = static_cast<int>(ModuleSettings::RoomTypes.indexOf(channel.column)) + 1;
        if (column == 0)
            return {false,
                    QStringLiteral("%1 : colonne de types de chambre inconnue : %2 (Type1, Type2 ou Type3).")
                        .arg(name, channel.column)};
        if (m_roomTypes.at(column - 1).isEmpty())
            return {false, QStringLiteral("%1 : la colonne %2 ne contient aucun type de chambre "
                                          "(t_Chambre.txtType%3Chambre) : choisissez une autre colonne.")
                               .arg(name, channel.column)
                               .arg(column)};
        if (channel.days < ChannelModuleSettings::MinimumDays ||
            channel.days > ChannelModuleSettings::MaximumDays)
            return {false, QStringLiteral("%1 : nombre de jours hors limites : %2 (de %3 à %4).")
                               .arg(name)
                               .arg(channel.days)
                               .arg(ChannelModuleSettings::MinimumDays)
                               .arg(ChannelModuleSettings::MaximumDays)};
        // No number kept back counts as 0.
        const int kept = channel.roomsKeptBack.value_or(0);
        if (kept < 0 || kept > ChannelSettings::MaximumRoomsKeptBack)
            return {false, QStringLiteral("%1 : chambres gardées hors limites : %2 (de 0 à %3).")
                               .arg(name)
                               .arg(kept)
                               .arg(ChannelSettings::MaximumRoomsKeptBack)};
        lines << QStringLiteral("%1 : %2, %3 jours%4%5")
                     .arg(name, roomTypesLine(column))
                     .arg(channel.days)
                     .arg(channel.optimised ? QStringLiteral(", optimisé") : QString())
                     .arg(kept > 0 ? QStringLiteral(", %1 chambre(s) gardée(s) par type et nuit").arg(kept)
                                   : QString());
    }
    if (lines.isEmpty())
        return {false, QStringLiteral("Aucun canal n'est coché.")};
    // An activated channel that the answers leave out is named: left unticked, it gets nothing.
    for (const QString &id : m_activeChannels) {
        bool used = false;
        // used becomes true when some ticked answer maps to this activated channel's id.
        for (const SetupChannel &channel : effectiveChannels())
            used = used || (channel.ticked && channelId(channel.id) == id);
        if (!used)
            lines << QStringLiteral("%1 : non utilisé").arg(channelDisplayName(id));
    }
    return {true, lines.join(QLatin1Char('\n'))};
}

SetupCheck SetupModel::checkSchedule() const {
    // Minutes 0 keeps a current non-minute schedule; with none, 0 falls to the range test and
    // fails.
    if (answers.minutes == 0 && !m_currentSchedule.isEmpty())
        return {true, QStringLiteral("Planification actuelle conservée (%1), envoi immédiat des "
                                     "modifications %2.")
                          .arg(m_currentSchedule,
                               answers.reactive ? QStringLiteral("activé") : QStringLiteral("désactivé"))};
    // 1 to 1440 minutes, that is from every minute to once a day.
    if (answers.minutes < 1 || answers.minutes > 1440)
        return {false,
                QStringLiteral("Intervalle hors limites : %1 minutes (de 1 à 1440).").arg(answers.minutes)};
    return {true, QStringLiteral("Mise à jour toutes les %1 minutes, envoi immédiat des modifications %2.")
                      .arg(answers.minutes)
                      .arg(answers.reactive ? QStringLiteral("activé") : QStringLiteral("désactivé"))};
}

SetupFolder::Options SetupModel::folderOptions() const {
    SetupFolder::Options options;
    // ofAccount raises when the named account does not exist.
    if (!serviceAccount.isEmpty())
        options.service = FolderOwner::ofAccount(serviceAccount);
    // Strict exactly when running with effective uid 0.
    options.strict = ::geteuid() == 0;
    return options;
}

void SetupModel::writeSettings(const SetupFolder &folder, bool absoluteDatabase) const {
    // Database.ini first with 0640, then the settings file with 0600, built on the current one so
    // keys Setup does not set are kept.
    folder.write(DatabaseSettingsFileName, databaseIniText(absoluteDatabase), 0640);

    IniFile ini;
    if (const std::optional<QByteArray> current = folder.read(SettingsFileName))
        ini.loadFromText(*current);
    ini.setValue(InstallationSection, QStringLiteral("CustomerId"), answers.customerId);
    ini.setValue(InstallationSection, QStringLiteral("Owner"), answers.owner);
    ini.setValue(InstallationSection, QStringLiteral("ServerURL"), answers.serverUrl);
    FormSettings form;
    form.read(ini);
    // Minutes 0 leaves the schedule read from the file unchanged.
    if (answers.minutes != 0) {
        form.frequencyMode = FormSettings::Minutes;
        form.value = answers.minutes;
    }
    // Automatic updates are always switched on.
    form.autoUpdate = true;
    form.reactive = answers.reactive;
    form.write(ini);
    ModuleSettings modules;
    modules.read(ini, m_databaseId);
    // Each row is first unticked and shown only when its channel is active, so an active channel
    // left out of the answers ends unticked.
    for (ChannelModuleSettings &row : modules.channels) {
        row.visible = m_activeChannels.contains(row.channel);
        row.checked = false;
    }
    for (const SetupChannel &channel : effectiveChannels()) {
        ChannelModuleSettings &row = modules.channel(channelId(channel.id));
        row.checked = channel.ticked;
        row.roomTypeText = channel.column;
        row.dayCount = channel.days;
        row.optimised = channel.optimised;
        row.enforceOptimised();
        // Only a ticked channel with a number kept back changes its account section; the other
        // keys there are read and written back unchanged.
        if (channel.ticked && channel.roomsKeptBack) {
            // Through the channel's table of keys: its account keys keep their values.
            const SettingsTable<ChannelSettings> keys =
                channelAccountKeys(channelDefinition(channelId(channel.id)));
            ChannelSettings account;
            velmora::readSettings(keys, SettingsView(ini, channelSection(m_databaseId)), account);
            account.roomsKeptBack = *channel.roomsKeptBack;
            SettingsSection section(ini, channelSection(m_databaseId));
            velmora::writeSettings(keys, section, account);
        }
    }
    modules.write(ini, m_databaseId);
    folder.write(SettingsFileName, ini.toText(), 0600);
}

SetupModel::ProgramOutput SetupModel::runProgram(const QString &folder, const QString &mode) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child finds its data folder in VELMORA_DATA_DIR, so the same program serves the scratch
    // folder and the real one.
    environment.insert(QStringLiteral("VELMORA_DATA_DIR"), folder);
    process.setProcessEnvironment(environment);
    // Errors and output in one stream, read once after the program ends.
    process.setProcessChannelMode(QProcess::MergedChannels);
    const passwd *account =
        serviceAccount.isEmpty() ? nullptr : ::getpwnam(serviceAccount.toLocal8Bit().constData());
    // With an existing service account the program runs through setpriv as that account, with its
    // gid and groups, as the service would; otherwise, including an account getpwnam cannot find,
    // it runs as Setup's own user.
    if (account)
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=") + serviceAccount,
                       QStringLiteral("--regid=") + QString::number(account->pw_gid),
                       QStringLiteral("--init-groups"), programPath, mode});
    else
        process.start(programPath, {mode});
    ProgramOutput result;
    // Waits without a time limit; a crash or a failed start returns ProgramOutput's defaults and
    // no output.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

SetupModel::ProgramOutput SetupModel::runStarted(const QString &folder, const QString &mode) const {
    ProgramOutput output = runProgram(folder, mode);
    // A start that had to bring the identifier sequence past rows typed in by hand asks for a
    // new start: the set-up makes it.
    if (output.exitCode != 0 && output.output.contains(QStringLiteral("Veuillez redémarrer l'application")))
        output = runProgram(folder, mode);
    return output;
}

SetupCheck SetupModel::preview() {
    m_previewGrids.clear();
    // Schedule first, then channels; the first failing check is returned as it is.
    for (const SetupCheck &check : {checkSchedule(), checkChannels()})
        if (!check.passed)
            return check;
    // A simulation on a copy of the settings in a folder of its own: the data folder is untouched.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return {false, QStringLiteral("Impossible de créer un dossier temporaire pour la simulation.")};
    ProgramOutput simulation;
    try {
        // The SetupFolder lives only for this statement; absoluteDatabase is true so the copy
        // still reaches the real SQLite file from the scratch folder.
        writeSettings(SetupFolder(scratch.path(), folderOptions()), true);
        simulation = runStarted(scratch.path(), QStringLiteral("Simulate"));
    } catch (const std::exception &e) {
        return {false, errorMessage(e)};
    }
    if (simulation.exitCode != 0)
        return {false, QStringLiteral("La simulation a échoué :\n") + simulation.output.trimmed()};
    QStringList lines;
    QList<PreviewGrid> grids;
    for (const SetupChannel &channel : effectiveChannels()) {
        if (!channel.ticked)
            continue;
        const QString id = channelId(channel.id);
        PreviewGrid grid{id, {}, {}};
        // The simulation leaves one UpdateInventory_<id>.xml per ticked channel; a missing one
        // fails the preview.
        QFile file(scratch.filePath(QStringLiteral("UpdateInventory_") + id + QStringLiteral(".xml")));
        if (!file.open(QIODevice::ReadOnly))
            return {false,
                    QStringLiteral("%1 : la simulation n'a rien préparé.").arg(channelDisplayName(id))};
        // Per room type, the counts of the first days, in the document's order.
        QStringList rooms;
        QString room;
        QStringList counts;
        QString firstDay;
        // Flushes the room being read: room "DBL" with counts 3 and 2 adds "DBL 3 2" and the grid
        // row {DBL, [3, 2]}; counts seen before any room are dropped.
        const auto endRoom = [&] {
            if (!room.isEmpty()) {
                rooms << room + QLatin1Char(' ') + counts.join(QLatin1Char(' '));
                QList<int> numbers;
                for (const QString &count : counts)
                    numbers << count.toInt();
                grid.rooms.append({room, numbers});
            }
            room.clear();
            counts.clear();
        };
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("room")) {
                endRoom();
                room = xml.attributes().value(QLatin1String("id")).toString();
            } else if (xml.name() == QLatin1String("availability") && counts.size() < PreviewDays) {
                if (firstDay.isEmpty())
                    firstDay = xml.attributes().value(QLatin1String("date")).toString();
                counts << xml.attributes().value(QLatin1String("quantity")).toString();
            }
        }
        // The last room has no following room element to flush it.
        endRoom();
        // An unreadable date gives an invalid QDate, which is shown as empty text.
        const QDate first = QDate::fromString(firstDay, Qt::ISODate);
        grid.from = first;
        grids << grid;
        lines << QStringLiteral("%1, à partir du %2 : %3")
                     .arg(channelDisplayName(id), first.toString(QStringLiteral("dd/MM/yyyy")),
                          rooms.join(QStringLiteral(" ; ")));
    }
    // Grids are stored only once every ticked channel has succeeded.
    m_previewGrids = grids;
    return {true, lines.join(QLatin1Char('\n'))};
}

SetupCheck SetupModel::finish() {
    for (const SetupCheck &check : {checkSchedule(), checkChannels()})
        if (!check.passed)
            return check;
    try {
        // The relative database path here, as the data folder's own Database.ini should hold it.
        writeSettings(SetupFolder(m_folder, folderOptions()), false);
    } catch (const std::exception &e) {
        return {false, errorMessage(e)};
    }

    // The first real update, then its outcome as "Status" writes it, each run as the service runs.
    const ProgramOutput update = runStarted(m_folder, QStringLiteral("Run"));
    // Status runs whatever the update's outcome, so its line accompanies a failure too.
    const ProgramOutput status = runProgram(m_folder, QStringLiteral("Status"));
    // Its first line, without the performance data meant for monitoring.
    const QString statusLine =
        status.output.section(QLatin1Char('\n'), 0, 0).section(QStringLiteral(" | "), 0, 0);
    // The settings stay written on failure; only the returned message differs.
    if (update.exitCode != 0)
        return {false, QStringLiteral("La première mise à jour a échoué :\n%1\n%2\nLes paramètres restent "
                                      "écrits dans %3 (Database.ini et VelmoraTarvix.ini) : corrigez la "
                                      "cause, puis relancez la mise à jour.")
                           .arg(update.output.trimmed(), statusLine, m_folder)};
    return {true, statusLine};
}

} // namespace velmora
