#pragma once

#include "log/SyncHealth.h"

#include <QString>
#include <optional>

namespace velmora {

// "Status" and "Status:json": how the channels of this data folder stand, from the run history
// alone, for a person or a monitoring system. It finds the data folder as every mode does; it
// opens neither the hotel database nor the network and takes no lock, so it answers while another
// instance runs. It needs read access to the data folder and the history only: the settings file
// (mode 0600, it holds the passwords) is read for Log_FileName when the caller may read it;
// otherwise the history is looked for in its default place, ./Log/Log.db.
class StatusCommand {
public:
    struct Outcome {
        int exitCode = 3; // 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN, as monitoring plugins use
        QString output;   // SyncHealth's text or JSON
    };

    // What follows "Status:": "json", "warning=<limit>", "critical=<limit>", separated by commas,
    // in any order, names without regard to case.
    struct Options {
        bool json = false;
        HealthLimits limits;
        QString unknownWord; // a word that is neither "json" nor a limit (the caller says so)
        // Why the options cannot be used (French): an unknown word, a malformed limit, a warning
        // limit past the critical one. The check answers UNKNOWN.
        QString malformed;
    };
    static Options parseOptions(const QString &format);
    // A limit in seconds: a whole number followed by "s", "m" or "h" ("30m", "2h"); none when
    // the text is anything else.
    static std::optional<qint64> parseLimit(const QString &text);

    // The state now (the settable clock). UNKNOWN, with the reason and the path, when the data
    // folder cannot be found or read, when the history cannot be read, or when a limit is
    // malformed. CRITICAL when the history holds no run.
    static Outcome check(const Options &options);
    static Outcome check(bool json);
};

} // namespace velmora
