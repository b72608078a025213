#pragma once

#include <QtGlobal>

namespace velmora::test {

// A time the program promises (a stop within 1 s, the tray within 2 s), as a test checks it. The
// sanitizers' build runs every instruction several times slower and checks every allocation at
// exit, so there the bound is three times as long; a normal build checks the promise itself.
constexpr qint64 promisedMs(qint64 ms) {
#ifdef VELMORA_SANITIZED
    return ms * 3;
#else
    return ms;
#endif
}

} // namespace velmora::test
