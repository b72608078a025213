#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace velmora {

// Named parameters of a statement, without the ":" (":Debut" is {"Debut", value}). Date-times
// are given as QDateTime or QDate and bound by the dialect, never as text by the caller.
using SqlParameters = QList<QPair<QString, QVariant>>;

} // namespace velmora
