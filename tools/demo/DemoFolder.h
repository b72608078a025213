#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace velmora::demo {

// Writes a complete demo data folder for one day:
//   DIR/Hotel.db            the hotel database (schema of the embedded engine, then the demo hotel)
//   DIR/Database.ini        the connection settings (file mode, ./Hotel.db)
//   DIR/VelmoraTarvix.ini   the installation, both channels on the simulator at 127.0.0.1:port,
//                           the window's schedule and channel choices
//   DIR/sim/responses/      what the simulator answers: the configuration, each channel's bookings
//                           and inventory answers
//   DIR/sim/step2/          the channels' booking answers of the second run
//   DIR/expected.txt        what the three update runs must produce
// DIR may exist (the simulator may already be writing into DIR/sim) but must not hold a hotel
// database yet. Raises velmora::Error.
void createDemoFolder(const QString &folder, int port, const QDateTime &now);

// Prepares the demo's second run on a folder whose first run is over: adds the front desk's
// reservation (stay, reservations and planning change) to DIR/Hotel.db, puts the second
// booking answers (DIR/sim/step2) in place of the first, and writes DIR/step2.txt, which marks
// the requests that follow as the second run's. Raises velmora::Error.
void prepareSecondStep(const QString &folder, const QDateTime &now);

// Prepares the demo's third run on a folder whose second run is over: each channel's GetBooking
// answers re-serve (DIR/sim/responses/<channel>_GetBooking.reserve), so the third run is
// served again every version the first two stored, as by a channel without acknowledgements;
// it must store, count and alert nothing. Writes DIR/step3.txt. Raises velmora::Error.
void prepareThirdStep(const QString &folder);

// The number of the second run's first request, when the folder has had its second step.
std::optional<int> secondStepStart(const QString &folder);
// The same for the third.
std::optional<int> thirdStepStart(const QString &folder);
// The first request of each run prepared so far, in order: {1}, then the second's and the third's.
QList<int> stepStarts(const QString &folder);

inline const QString SecondStepMarker = QStringLiteral("step2.txt");
inline const QString ThirdStepMarker = QStringLiteral("step3.txt");

// The schema file of the embedded engine: beside the installed program
// (../share/velmora-tarvix/schema/sqlite.sql), else in the source tree it was built from.
QString schemaFile();

} // namespace velmora::demo
