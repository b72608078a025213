#pragma once

#include <QString>

namespace velmora {

// "Status" and "Status:json": how the channels of this data folder stand, from the run history
// alone, for a person or a monitoring system. It finds the data folder as every mode does and
// reads the settings file only for Log_FileName; it opens neither the hotel database nor the
// network and takes no lock, so it answers while another instance runs.
class StatusCommand {
public:
    struct Outcome {
        int exitCode = 3; // 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN, as monitoring plugins use
        QString output;   // SyncHealth's text or JSON
    };

    // The state now (the settable clock). UNKNOWN when the data folder cannot be found, or when
    // the settings or the history exist but cannot be read.
    static Outcome check(bool json);
};

} // namespace velmora
