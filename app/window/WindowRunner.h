#pragma once

#include "app/LaunchOptions.h"

#include <QCoreApplication>
#include <memory>

namespace velmora {

class InstanceGuard;

// The window's application object. Where no display can be reached, the message naming the modes
// that need none (Headless, Run, Status) goes to standard error and the result is null (the
// program ends with code 2); when Qt's platform fails to open the display, the same message is
// shown and the program ends with code 2 at once.
std::unique_ptr<QCoreApplication> createWindowApplication(int &argc, char **argv);
// Start-up, then the tray window's message loop. Exit code 0 on every path.
int runWindow(const LaunchOptions &options, InstanceGuard &guard);

} // namespace velmora
