#pragma once

#include <QString>

namespace velmora {

// Start-up on the engine thread, before the front end shows anything: the database module and
// its settings, the trace line, both connections, then the maintenance of the hotel database
// (compaction, calendar, version, identifier sequence) and the table catalogue. Every failure
// is raised with the text the user is shown; the calendar question goes to the front end.
class StartupSequence {
public:
    static void run();

    // The maker's public web site that ends the newer-version message.
    static QString makerWebSite();
};

} // namespace velmora
