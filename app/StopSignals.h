#pragma once

#include <functional>

namespace velmora {

// SIGTERM and SIGINT (a service stop, a desktop logout, Ctrl+C) reach the main thread through a
// socket its event loop watches: transfers in progress are cut at once, then `onStop` runs on
// the main thread, so that the stop never outlasts a service manager's timeout.
void installStopSignals(std::function<void()> onStop);

} // namespace velmora
