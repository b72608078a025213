#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace velmora::test {

// Runs `check` with the process's local zone set to `zone`, then puts the zone back.
template <typename Check> void inZone(const char *zone, Check check) {
    const QByteArray saved = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone);
    tzset();
    check();
    if (had)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace velmora::test
