#pragma once

#include <QString>

namespace velmora {

// Stored passwords: two hexadecimal digits per byte of the UTF-8 text, scrambled with a
// running 16-bit key. These constants are part of the stored format (see docs/SETTINGS.md).
inline constexpr quint16 CipherStart = 0x3A7C;
inline constexpr quint16 CipherMultiplier = 0x5D1B;
inline constexpr quint16 CipherAddend = 0x2E93;
inline constexpr quint16 DatabasePasswordKey = 0x4C21;
inline constexpr quint16 ChannelPasswordKey = 0x61D5;

// An odd last character is ignored; a pair that is not hexadecimal counts as 0.
QString DecipherPassword(const QString &cipherText, quint16 key);
QString encipherPassword(const QString &plainText, quint16 key);

} // namespace velmora
