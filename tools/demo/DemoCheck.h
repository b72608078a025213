#pragma once

#include <QString>
#include <QStringList>

namespace velmora::demo {

// Compares what one update run on the demo folder produced with DIR/expected.txt: the run's log
// (it ended, without an error line), every UpdateInventory (credentials, room types, days and
// free rooms; the first upload of each channel complete, later optimised ones a subset with the
// same values), every GetBooking (credentials), the configuration download, the counter report,
// and the rows of t_SejourInternet in the order stored. Returns one text per difference; empty
// when everything matches. Raises velmora::Error when the folder cannot be read.
QStringList checkDemoFolder(const QString &folder);

} // namespace velmora::demo
