#pragma once

#include <QString>
#include <QTextStream>

namespace velmora::demo {

// Prints what a run on the demo folder did: the operation log of the last start of the program,
// every request the simulator received (each UpdateInventory as a table of room types by days),
// and the rows of t_SejourInternet. Passwords and card data are never printed.
// Raises velmora::Error when the folder cannot be read.
void printReport(const QString &folder, QTextStream &out);

} // namespace velmora::demo
