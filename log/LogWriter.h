#pragma once

#include "log/LogKind.h"

#include <QString>
#include <functional>

namespace velmora {

// The one way to write to the operation log, handed to the classes that do channel work: each
// line goes with its kind.
using LogWriter = std::function<void(const QString &line, LogKind kind)>;

} // namespace velmora
