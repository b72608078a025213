#pragma once

#include "app/LaunchOptions.h"

#include <QCoreApplication>
#include <memory>

namespace velmora {

class InstanceGuard;

std::unique_ptr<QCoreApplication> createWindowApplication(int &argc, char **argv);
// Start-up, then the tray window's message loop. Exit code 0 on every path.
int runWindow(const LaunchOptions &options, InstanceGuard &guard);

} // namespace velmora
