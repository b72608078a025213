#include "common/UrlEncode.h"

namespace velmora {

namespace {
bool isCopied(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '/':
    case '_':
    case '@':
        return true;
    default:
        return false;
    }
}
} // namespace

QString URLEncode(const QByteArray &bytes) {
    static const char Hex[] = "0123456789ABCDEF";
    QString encoded;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0)
            break;
        if (isCopied(byte)) {
            encoded += QLatin1Char(c);
        } else {
            encoded += QLatin1Char('%');
            encoded += QLatin1Char(Hex[byte >> 4]);
            encoded += QLatin1Char(Hex[byte & 0xF]);
        }
    }
    return encoded;
}

} // namespace velmora
