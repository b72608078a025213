/*
 * Sets up a data folder from the command line. `targetOf` turns the argument into a folder and
 * marks whether it belongs to the root-run service, and SetupFolder refuses an unsafe folder
 * before any question. `run` then fills SetupModel's answers in one of two ways. Piped input is
 * read as "key=value" lines through `applyLine`, followed by the database, account, channel,
 * schedule and preview checks in that order. At a terminal, each group of questions is asked again
 * until its check passes. `finish` then writes the settings and runs the first update. Exit code 2
 * means nothing was written, 1 means `finish` failed, and 0 means success.
 */
#include "app/SetupCommand.h"

#include "app/SetupFolder.h"
#include "app/SetupModel.h"
#include "common/ChannelTable.h"
#include "common/Error.h"
#include "log/ConsoleLines.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>
#include <functional>
#include <termios.h>
#include <unistd.h>

namespace velmora {

namespace {

const QString PackageFolder = QStringLiteral("/var/lib/velmora");
const QString Keys = QStringLiteral("engine, database, customer, owner, server, channel, minutes, reactive");

void say(const QString &text) {
    writeConsoleLines(stdout, text, LogKind::Information);
}

void refuse(const QString &text) {
    writeConsoleLines(stderr, QStringLiteral("Setup : ") + text, LogKind::Error);
}

// One line of input; false at its end. A line that is not UTF-8 sets `invalid` and ends the input:
// stored, it would become question marks in the settings.
bool readLine(std::FILE *input, QString &line, bool &invalid) {
    QByteArray bytes;
    int c = 0;
    while ((c = std::fgetc(input)) != EOF && c != '\n')
        bytes.append(static_cast<char>(c));
    if (c == EOF && bytes.isEmpty())
        return false;
    // The decoder is stateless, and `hasError` is checked after the whole line is decoded. The
    // loop in `run` stops on the false that follows, then reports NotUtf8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    line = QString(utf8.decode(bytes)).trimmed();
    if (utf8.hasError()) {
        invalid = true;
        return false;
    }
    return true;
}

// A line typed without echo (a password), when standard input is a terminal; the echo is off
// before the question shows.
bool readHiddenLine(std::FILE *input, const QString &question, QString &line, bool &invalid) {
    const int fd = ::fileno(input);
    termios saved{};
    // Echo is switched off only when the input is a terminal whose settings could be read. Piped
    // input is read as it comes, with no echo change.
    const bool terminal = ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd, TCSANOW, &quiet);
    }
    std::fputs(question.toUtf8().constData(), stdout);
    std::fflush(stdout);
    const bool read = readLine(input, line, invalid);
    // The saved settings come back before returning. The newline stands in for the user's Enter,
    // which was not echoed.
    if (terminal) {
        ::tcsetattr(fd, TCSANOW, &saved);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return read;
}

const QString NotUtf8 =
    QStringLiteral("réponse refusée : le texte lu n'est pas en UTF-8 (vérifiez le codage du "
                   "terminal ou du fichier), rien n'a été écrit.");

bool parseFlag(const QString &text, bool &flag) {
    // Only exactly "1" or "0" is accepted. On refusal `flag` keeps its earlier value.
    if (text != QLatin1String("1") && text != QLatin1String("0"))
        return false;
    flag = text == QLatin1String("1");
    return true;
}

// "ID:column:days:optimised", then optionally ":rooms kept back".
QString parseChannel(const QString &text, SetupChannel &channel) {
    // "AvailPro:Type1:365:1:2" gives five parts, and its last part sets the rooms kept back. Only
    // the ID is checked for being empty; the column may be empty.
    const QStringList parts = text.split(QLatin1Char(':'));
    bool days = false;
    if ((parts.size() != 4 && parts.size() != 5) || parts.at(0).isEmpty())
        return QStringLiteral("canal mal écrit : %1 (ID:colonne:jours:optimisé[:chambres gardées], par "
                              "exemple AvailPro:Type1:365:1 ou AvailPro:Type1:365:1:1)")
            .arg(text);
    // Fields are written as they are parsed, so a refused text can leave `channel` partly filled.
    // `applyLine` then discards it without adding it.
    channel.id = parts.at(0);
    channel.column = parts.at(1);
    channel.days = parts.at(2).toInt(&days);
    if (!days)
        return QStringLiteral("nombre de jours invalide pour le canal %1 : %2").arg(parts.at(0), parts.at(2));
    if (!parseFlag(parts.at(3), channel.optimised))
        return QStringLiteral("optimisé vaut 1 ou 0 pour le canal %1 : %2").arg(parts.at(0), parts.at(3));
    if (parts.size() == 5) {
        bool kept = false;
        channel.roomsKeptBack = parts.at(4).toInt(&kept);
        if (!kept)
            return QStringLiteral("nombre de chambres gardées invalide pour le canal %1 : %2")
                .arg(parts.at(0), parts.at(4));
    }
    return {};
}

bool isServiceFolder(const QString &folder) {
    // Accepts the package folder itself or a direct child of it: "/var/lib/velmora/h1" is
    // accepted, while "/var/lib/velmora/h1/x" has a different parent path and is not.
    return folder == PackageFolder || QFileInfo(folder).absolutePath() == PackageFolder;
}

} // namespace

QString SetupCommand::folderOf(const QString &value) {
    // A value containing '/' is made absolute against the current directory; a bare name is taken
    // as a hotel under the package folder. With no value, VELMORA_DATA_DIR comes first, then
    // Documents/Velmora.
    if (!value.isEmpty())
        return value.contains(QLatin1Char('/')) ? QDir(value).absolutePath()
                                                : PackageFolder + QLatin1Char('/') + value;
    if (!qEnvironmentVariableIsEmpty("VELMORA_DATA_DIR"))
        return QDir(qEnvironmentVariable("VELMORA_DATA_DIR")).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Velmora");
}

SetupCommand::Target SetupCommand::targetOf(const QString &value, bool root) {
    Target target;
    if (value.isEmpty()) {
        // When run as root with no argument, the target is the service's main folder; anyone else
        // gets `folderOf`'s default.
        target.folder = root ? PackageFolder : folderOf(value);
    } else if (value.contains(QLatin1Char('/'))) {
        const QStringList levels = value.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // The path must be absolute and free of "." and ".." levels. The folder is still set when
        // refused, so the error can name it.
        if (!value.startsWith(QLatin1Char('/')))
            target.problem =
                QStringLiteral(
                    "dossier refusé : %1 (un dossier se donne par son chemin absolu, /srv/hotel par "
                    "exemple, un hôtel du service par son NOM)")
                    .arg(value);
        else if (levels.contains(QStringLiteral(".")) || levels.contains(QStringLiteral("..")))
            target.problem =
                QStringLiteral("dossier refusé : %1 (ni « . » ni « .. » dans le chemin)").arg(value);
        target.folder = QDir::cleanPath(value);
    } else {
        // A hotel name is 1 to 32 ASCII letters, digits, '-' or '_', so it cannot leave the
        // package folder.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
        if (!name.match(value).hasMatch())
            target.problem =
                QStringLiteral("nom d'hôtel refusé : %1 (de 1 à 32 lettres, chiffres, « - » ou « _ »)")
                    .arg(value);
        target.folder = PackageFolder + QLatin1Char('/') + value;
    }
    // Service mode needs three things: running as root, an accepted argument, and a folder that is
    // the package folder or directly under it. A non-root run on "/var/lib/velmora/h1" is not a
    // service setup.
    target.service = root && target.problem.isEmpty() && isServiceFolder(target.folder);
    return target;
}

QString SetupCommand::unitOf(const QString &folder) {
    // The main folder maps to the plain unit. Any other folder maps to a templated instance named
    // after its last level: "/var/lib/velmora/h1" gives "velmora-tarvix@h1".
    if (folder == PackageFolder)
        return QStringLiteral("velmora-tarvix");
    return QStringLiteral("velmora-tarvix@") + QFileInfo(folder).fileName();
}

QString SetupCommand::folderOfSettings(const QString &databaseConfigFile) {
    const QFileInfo file(databaseConfigFile);
    // The settings file's own folder is used when the file exists; otherwise the default from
    // `folderOf` with no value.
    if (file.isFile())
        return file.absolutePath();
    return folderOf({});
}

QString SetupCommand::applyLine(SetupModel &model, const QString &line) {
    const int equals = static_cast<int>(line.indexOf(QLatin1Char('=')));
    // This refuses a line with no '=' (index -1) and a line starting with '=' (empty key). Keys
    // are matched trimmed and in lower case; values are trimmed.
    if (equals <= 0)
        return QStringLiteral("ligne sans « clé=valeur » : %1").arg(line);
    const QString key = line.left(equals).trimmed().toLower();
    const QString value = line.mid(equals + 1).trimmed();
    SetupAnswers &answers = model.answers;
    if (key == QLatin1String("engine")) {
        if (value != QLatin1String("sqlite") && value != QLatin1String("postgresql") &&
            value != QLatin1String("odbc"))
            return QStringLiteral("moteur inconnu : %1 (sqlite, postgresql ou odbc)").arg(value);
        answers.engine = value;
        // The database's default follows the engine: a file for SQLite, a connection otherwise.
        const bool connection = answers.database.contains(QLatin1Char('='));
        if (value == QLatin1String("sqlite") && connection)
            answers.database = SetupAnswers{}.database;
        else if (value != QLatin1String("sqlite") && !connection)
            answers.database = SetupAnswers::DefaultConnection;
    } else if (key == QLatin1String("database")) {
        answers.database = value;
    } else if (key == QLatin1String("customer")) {
        answers.customerId = value;
    } else if (key == QLatin1String("owner")) {
        answers.owner = value;
    } else if (key == QLatin1String("server")) {
        answers.serverUrl = value;
    } else if (key == QLatin1String("channel")) {
        SetupChannel channel;
        const QString problem = parseChannel(value, channel);
        if (!problem.isEmpty())
            return problem;
        // Each "channel=" line adds one entry; a repeated ID is added again.
        answers.channels << channel;
    } else if (key == QLatin1String("minutes")) {
        bool number = false;
        // The field is assigned before the check, so a refused value leaves 0 in `minutes`.
        answers.minutes = value.toInt(&number);
        if (!number)
            return QStringLiteral("nombre de minutes invalide : %1").arg(value);
    } else if (key == QLatin1String("reactive")) {
        if (!parseFlag(value, answers.reactive))
            return QStringLiteral("reactive vaut 1 ou 0 : %1").arg(value);
    } else {
        // The key is shown with its case as typed, while matching used it lower-cased.
        return QStringLiteral("clé inconnue : %1 (clés : %2)").arg(line.left(equals).trimmed(), Keys);
    }
    return {};
}

int SetupCommand::run(const QString &folderValue, std::FILE *input, bool terminal) {
    // Root is decided by the effective user ID, which also selects the service folder defaults in
    // `targetOf`.
    const Target target = targetOf(folderValue, ::geteuid() == 0);
    if (!target.problem.isEmpty()) {
        refuse(target.problem);
        return 2;
    }
    SetupModel model(target.folder);
    // The service account is set before the folder check, so `folderOptions` can reflect it.
    if (target.service)
        model.serviceAccount = QStringLiteral("velmora");
    // A folder that cannot be set up safely is refused before a question is asked.
    try {
        const QString problem = SetupFolder::problem(model.folder(), model.folderOptions());
        if (!problem.isEmpty()) {
            refuse(problem);
            return 2;
        }
    } catch (const std::exception &e) {
        refuse(errorMessage(e));
        return 2;
    }
    // The current settings become the defaults: piped lines override only the keys they name, and
    // the questions offer them in brackets.
    model.loadCurrent();
    say(QStringLiteral("Configuration du dossier de données %1").arg(model.folder()));

    using Check = std::function<SetupCheck()>;
    bool notUtf8 = false;
    if (!terminal) {
        QString line;
        // Blank lines and '#' comments are skipped. The first refused line stops everything with
        // code 2, before any check runs.
        while (readLine(input, line, notUtf8)) {
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QString problem = applyLine(model, line);
            if (!problem.isEmpty()) {
                refuse(problem);
                return 2;
            }
        }
        if (notUtf8) {
            refuse(NotUtf8);
            return 2;
        }
        // The checks run in a fixed order, each printing its text. The first failure stops with
        // code 2, so nothing is written.
        for (const Check &check :
             {Check([&] { return model.checkDatabase(); }), Check([&] { return model.checkAccount(); }),
              Check([&] { return model.checkChannels(); }), Check([&] { return model.checkSchedule(); }),
              Check([&] { return model.preview(); })}) {
            const SetupCheck outcome = check();
            if (!outcome.passed) {
                refuse(outcome.text);
                return 2;
            }
            say(outcome.text);
        }
    } else {
        // One question: the default in brackets, an empty answer keeps it.
        const auto prompt = [&](const QString &question, const QString &current, QString &answer) {
            std::fprintf(stdout, "%s [%s] : ", question.toUtf8().constData(), current.toUtf8().constData());
            std::fflush(stdout);
            // A false return (end of input or non-UTF-8) passes up through every caller and ends
            // with "nothing written".
            if (!readLine(input, answer, notUtf8))
                return false;
            if (answer.isEmpty())
                answer = current;
            return true;
        };
        // A database server's connection: asked without its password, which is asked next
        // without echo; an empty password keeps the current one.
        const auto askConnection = [&] {
            for (;;) {
                const QString current = model.answers.database;
                QString answer;
                // The current connection is shown without its password, and the password never
                // appears in a prompt.
                if (!prompt(QStringLiteral("Connexion (host=… port=… dbname=… user=…)"),
                            SetupModel::withoutPassword(current), answer))
                    return false;
                QString password = SetupModel::passwordOf(answer);
                // A password typed inside the connection answer is used as given. Otherwise it is
                // asked with echo off, and an empty reply reuses the current connection's
                // password.
                if (password.isEmpty()) {
                    if (!readHiddenLine(input, QStringLiteral("Mot de passe (rien : garder l'actuel) : "),
                                        password, notUtf8))
                        return false;
                    if (password.isEmpty())
                        password = SetupModel::passwordOf(current);
                }
                const QString problem = applyLine(model, QStringLiteral("database=") +
                                                             SetupModel::withPassword(answer, password));
                if (problem.isEmpty())
                    return true;
                refuse(problem);
            }
        };
        // The question is asked again for as long as `applyLine` refuses the answer. It returns
        // false only when input ends.
        const auto ask = [&](const QString &question, const QString &key, const QString &current) {
            for (;;) {
                QString answer;
                if (!prompt(question, current, answer))
                    return false;
                const QString problem = applyLine(model, key + QLatin1Char('=') + answer);
                if (problem.isEmpty())
                    return true;
                refuse(problem);
            }
        };
        // A channel's question takes "colonne:jours:optimisé", or "0" to leave it unticked.
        const auto askChannel = [&](const QString &id, const SetupChannel &current) {
            // Shows "Type1:365:1" for a ticked channel, and "0" for an unticked one.
            QString shown = current.ticked ? QStringLiteral("%1:%2:%3")
                                                 .arg(current.column)
                                                 .arg(current.days)
                                                 .arg(current.optimised ? 1 : 0)
                                           : QStringLiteral("0");
            // The rooms kept back show only when there are some: the usual answer stays short.
            if (current.ticked && current.roomsKeptBack.value_or(0) > 0)
                shown += QStringLiteral(":%1").arg(*current.roomsKeptBack);
            for (;;) {
                QString answer;
                if (!prompt(QStringLiteral("Canal %1 (colonne:jours:optimisé, 0 pour ne pas l'utiliser)")
                                .arg(channelDisplayName(id)),
                            shown, answer))
                    return false;
                // "0" adds an entry carrying only the ID, marked unticked; `applyLine` is not used
                // for it.
                if (answer == QLatin1String("0")) {
                    SetupChannel unticked;
                    unticked.id = id;
                    unticked.ticked = false;
                    model.answers.channels << unticked;
                    return true;
                }
                // The ID comes first, so the answer needs only "colonne:jours:optimisé[:chambres
                // gardées]".
                const QString problem = applyLine(model, QStringLiteral("channel=%1:%2").arg(id, answer));
                if (problem.isEmpty())
                    return true;
                refuse(problem);
            }
        };
        // A whole group of questions is repeated until its check passes. Each failure prints the
        // check's text first.
        const auto askUntil = [&](const std::function<bool()> &questions, const Check &check) {
            for (;;) {
                if (!questions())
                    return false;
                const SetupCheck outcome = check();
                if (outcome.passed) {
                    say(outcome.text);
                    return true;
                }
                refuse(outcome.text);
            }
        };
        SetupAnswers &a = model.answers;
        const bool answered =
            askUntil(
                [&] {
                    return ask(QStringLiteral("Moteur de la base hôtelière (sqlite, postgresql, odbc)"),
                               QStringLiteral("engine"), a.engine) &&
                           (a.engine == QLatin1String("sqlite") ? ask(QStringLiteral("Fichier de la base"),
                                                                      QStringLiteral("database"), a.database)
                                                                : askConnection());
                },
                [&] { return model.checkDatabase(); }) &&
            askUntil(
                [&] {
                    return ask(QStringLiteral("Numéro de client"), QStringLiteral("customer"),
                               a.customerId) &&
                           ask(QStringLiteral("Nom du propriétaire"), QStringLiteral("owner"), a.owner) &&
                           ask(QStringLiteral("Adresse du serveur"), QStringLiteral("server"), a.serverUrl);
                },
                [&] { return model.checkAccount(); }) &&
            askUntil(
                [&] {
                    // Asked again after a failed test, each channel offers the answer it had.
                    const QList<SetupChannel> previous = a.channels;
                    // The list is rebuilt on each pass, because `applyLine` appends channels.
                    // Without the clear, a second pass would keep the refused entries.
                    a.channels.clear();
                    for (const QString &id : model.activeChannels()) {
                        SetupChannel current = model.startingChannel(id);
                        // The earlier answer is matched by `SetupModel::channelId` of its ID, and
                        // overrides the model's starting values.
                        for (const SetupChannel &answered : previous)
                            if (SetupModel::channelId(answered.id) == id)
                                current = answered;
                        if (!askChannel(id, current))
                            return false;
                    }
                    return true;
                },
                [&] { return model.checkChannels(); }) &&
            askUntil(
                [&] {
                    // The bracketed current schedule, and the "0" that keeps it, are offered only
                    // when a schedule already exists.
                    const QString minutes =
                        model.currentSchedule().isEmpty()
                            ? QStringLiteral("Mise à jour toutes les N minutes")
                            : QStringLiteral("Mise à jour toutes les N minutes (0 : garder la planification "
                                             "actuelle, %1)")
                                  .arg(model.currentSchedule());
                    return ask(minutes, QStringLiteral("minutes"), QString::number(a.minutes)) &&
                           ask(QStringLiteral("Envoi immédiat des modifications (1 ou 0)"),
                               QStringLiteral("reactive"),
                               a.reactive ? QStringLiteral("1") : QStringLiteral("0"));
                },
                [&] { return model.checkSchedule(); });
        // The preview runs only after all four groups passed. A failed preview still exits with 2,
        // before `finish`.
        if (answered) {
            const SetupCheck preview = model.preview();
            if (!preview.passed) {
                refuse(preview.text);
                return 2;
            }
            say(preview.text);
        }
        if (!answered) {
            // `notUtf8` tells a non-UTF-8 line apart from input that simply ended.
            refuse(notUtf8 ? NotUtf8 : QStringLiteral("réponses interrompues, rien n'a été écrit."));
            return 2;
        }
    }

    say(QStringLiteral("Écriture des paramètres et première mise à jour…"));
    const SetupCheck finished = model.finish();
    if (!finished.passed) {
        refuse(finished.text);
        // Code 1 rather than 2: the questions passed, but writing the settings or the first update
        // failed.
        return 1;
    }
    say(finished.text);
    if (!model.serviceAccount.isEmpty()) {
        const QString unit = unitOf(model.folder());
        const QString outside = model.databaseOutsideFolder();
        // A database file outside the data folder needs a ReadWritePaths line for its directory.
        // The confined service writes only within its data folder.
        if (!outside.isEmpty())
            writeConsoleLines(
                stdout,
                QStringLiteral("Attention : la base de données %1 est hors du dossier de données %2 ; "
                               "le service confiné n'y écrit qu'avec ce complément : sudo systemctl "
                               "edit %3, puis les deux lignes :\n[Service]\nReadWritePaths=%4")
                    .arg(outside, model.folder(), unit, QFileInfo(outside).absolutePath()),
                LogKind::Warning);
        say(QStringLiteral("Pour lancer le service : systemctl enable --now %1").arg(unit));
    }
    return 0;
}

} // namespace velmora
