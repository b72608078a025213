#pragma once

namespace velmora {

// The Access-style integer view of a boolean: true reads as -1; only -1 writes true.
inline int toAccessInteger(bool value) {
    return value ? -1 : 0;
}
inline bool fromAccessInteger(int value) {
    return value == -1;
}

} // namespace velmora
