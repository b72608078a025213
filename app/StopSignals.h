#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace velmora {

// SIGTERM and SIGINT (a service stop, a desktop logout, Ctrl+C) cut the transfers in progress at
// once, in the signal handler (even while the main thread waits for the start-up), and reach the
// main thread through a socket its event loop watches; `onStop` then runs on the main thread, so
// that the stop never outlasts a service manager's timeout.
//
// `onStop` is called only while this object lives: declare it after what `onStop` uses, so that
// a signal during the rest of the shutdown never reaches an object that is gone. A signal after
// that is held back; the program is ending anyway.
class StopSignals {
public:
    // Catches the stop signals from now on. A signal that comes before any StopSignals object
    // listens (during the start-up) is kept and acted on as soon as one does, rather than ending
    // the program on the spot without its shutdown. Idempotent.
    static void catchSignals();

    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace velmora
