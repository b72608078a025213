#pragma once

#include <QString>

namespace velmora::test {

// Qt Sql and Qt Network want an application object; tests share one per process.
void ensureApplication();

// A fresh temporary folder per call, removed at process exit.
QString makeTempFolder();

} // namespace velmora::test
