#pragma once

#include "app/LaunchOptions.h"

namespace velmora {

class InstanceGuard;

// The front end without a display: "Headless" runs the scheduler from the settings file until
// SIGTERM or SIGINT; "Run" and "Simulate" do one update run. Exit codes: 0 success, 1 a run
// that ended with an error, 2 a start-up that failed.
int runHeadless(const LaunchOptions &options, InstanceGuard &guard);

} // namespace velmora
