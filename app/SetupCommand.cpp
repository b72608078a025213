#include "app/SetupCommand.h"

#include "app/SetupModel.h"
#include "common/ChannelTable.h"
#include "log/ConsoleLines.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <functional>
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

bool readLine(std::FILE *input, QString &line) {
    QByteArray bytes;
    int c = 0;
    while ((c = std::fgetc(input)) != EOF && c != '\n')
        bytes.append(static_cast<char>(c));
    if (c == EOF && bytes.isEmpty())
        return false;
    line = QString::fromUtf8(bytes).trimmed();
    return true;
}

bool parseFlag(const QString &text, bool &flag) {
    if (text != QLatin1String("1") && text != QLatin1String("0"))
        return false;
    flag = text == QLatin1String("1");
    return true;
}

// "ID:column:days:optimised", then optionally ":rooms kept back".
QString parseChannel(const QString &text, SetupChannel &channel) {
    const QStringList parts = text.split(QLatin1Char(':'));
    bool days = false;
    if ((parts.size() != 4 && parts.size() != 5) || parts.at(0).isEmpty())
        return QStringLiteral("canal mal écrit : %1 (ID:colonne:jours:optimisé[:chambres gardées], par "
                              "exemple AvailPro:Type1:365:1 ou AvailPro:Type1:365:1:1)")
            .arg(text);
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

bool underPackageFolder(const QString &folder) {
    return QFileInfo(folder).absolutePath() == PackageFolder;
}

} // namespace

QString SetupCommand::folderOf(const QString &value) {
    if (!value.isEmpty())
        return value.contains(QLatin1Char('/')) ? QDir(value).absolutePath()
                                                : PackageFolder + QLatin1Char('/') + value;
    if (!qEnvironmentVariableIsEmpty("VELMORA_DATA_DIR"))
        return QDir(qEnvironmentVariable("VELMORA_DATA_DIR")).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Velmora");
}

QString SetupCommand::folderOfSettings(const QString &databaseConfigFile) {
    const QFileInfo file(databaseConfigFile);
    if (file.isFile())
        return file.absolutePath();
    return folderOf({});
}

QString SetupCommand::applyLine(SetupModel &model, const QString &line) {
    const int equals = static_cast<int>(line.indexOf(QLatin1Char('=')));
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
        answers.channels << channel;
    } else if (key == QLatin1String("minutes")) {
        bool number = false;
        answers.minutes = value.toInt(&number);
        if (!number)
            return QStringLiteral("nombre de minutes invalide : %1").arg(value);
    } else if (key == QLatin1String("reactive")) {
        if (!parseFlag(value, answers.reactive))
            return QStringLiteral("reactive vaut 1 ou 0 : %1").arg(value);
    } else {
        return QStringLiteral("clé inconnue : %1 (clés : %2)").arg(line.left(equals).trimmed(), Keys);
    }
    return {};
}

int SetupCommand::run(const QString &folderValue, std::FILE *input, bool terminal) {
    SetupModel model(folderOf(folderValue));
    if (::geteuid() == 0 && underPackageFolder(model.folder()))
        model.serviceAccount = QStringLiteral("velmora");
    model.loadCurrent();
    say(QStringLiteral("Configuration du dossier de données %1").arg(model.folder()));

    using Check = std::function<SetupCheck()>;
    if (!terminal) {
        QString line;
        while (readLine(input, line)) {
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QString problem = applyLine(model, line);
            if (!problem.isEmpty()) {
                refuse(problem);
                return 2;
            }
        }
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
            if (!readLine(input, answer))
                return false;
            if (answer.isEmpty())
                answer = current;
            return true;
        };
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
                if (answer == QLatin1String("0")) {
                    SetupChannel unticked;
                    unticked.id = id;
                    unticked.ticked = false;
                    model.answers.channels << unticked;
                    return true;
                }
                const QString problem = applyLine(model, QStringLiteral("channel=%1:%2").arg(id, answer));
                if (problem.isEmpty())
                    return true;
                refuse(problem);
            }
        };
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
                           ask(a.engine == QLatin1String("sqlite")
                                   ? QStringLiteral("Fichier de la base")
                                   : QStringLiteral("Connexion (host=… port=… dbname=… user=… password=…)"),
                               QStringLiteral("database"), a.database);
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
                    a.channels.clear();
                    for (const QString &id : model.activeChannels()) {
                        SetupChannel current = model.startingChannel(id);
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
        if (answered) {
            const SetupCheck preview = model.preview();
            if (!preview.passed) {
                refuse(preview.text);
                return 2;
            }
            say(preview.text);
        }
        if (!answered) {
            refuse(QStringLiteral("réponses interrompues, rien n'a été écrit."));
            return 2;
        }
    }

    say(QStringLiteral("Écriture des paramètres et première mise à jour…"));
    const SetupCheck finished = model.finish();
    if (!finished.passed) {
        refuse(finished.text);
        return 1;
    }
    say(finished.text);
    if (!model.serviceAccount.isEmpty())
        say(QStringLiteral("Pour lancer le service : systemctl enable --now velmora-tarvix@%1")
                .arg(QFileInfo(model.folder()).fileName()));
    return 0;
}

} // namespace velmora
