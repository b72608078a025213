#pragma once

#include <QString>
#include <cstdio>

namespace velmora {

class SetupModel;

// "Setup": the set-up model on a terminal. On a terminal it asks each question with its default
// in brackets and asks again while the answer's test fails. Otherwise it reads "key=value" lines
// (engine, database, customer, owner, server, channel repeated as
// ID:column:days:optimised[:rooms kept back], minutes, reactive): an unknown key, a malformed value or a
// failed test ends with code 2 and the reason, and nothing is written. Code 0 only when the first real update
// succeeded, 1 when it did not.
class SetupCommand {
public:
    // The data folder of "Setup:<value>": a path, or a bare name for the package's layout
    // (/var/lib/velmora/<name>); without a value, VELMORA_DATA_DIR, else the user's documents
    // folder + "/Velmora".
    static QString folderOf(const QString &value);

    // What "Setup:<value>" sets up, checked before anything is asked or written.
    struct Target {
        QString folder;
        // The service's own folder: /var/lib/velmora (the single-hotel service) or a hotel's
        // folder below it, set up by root for the account velmora.
        bool service = false;
        QString problem; // why the value is refused (French); exit code 2
    };
    // A NAME is 1 to 32 letters, digits, "-" or "_"; a path is absolute, without "." or "..".
    // Root without a value sets up the single-hotel service's folder, /var/lib/velmora.
    static Target targetOf(const QString &value, bool root);
    // The systemd unit that runs a service's folder: "velmora-tarvix" for /var/lib/velmora,
    // "velmora-tarvix@NAME" for a hotel's folder below it.
    static QString unitOf(const QString &folder);
    // The data folder the window's start sets up: the folder of the Database.ini its lookup
    // found (which may be any of the searched folders), or folderOf({}) when none was found.
    static QString folderOfSettings(const QString &databaseConfigFile);

    // Applies one "key=value" line to the answers; empty when used, otherwise the reason (French).
    static QString applyLine(SetupModel &model, const QString &line);

    static int run(const QString &folderValue, std::FILE *input, bool terminal);
};

} // namespace velmora
