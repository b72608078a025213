#include "common/PasswordCipher.h"

#include <QByteArray>
#include <QStringDecoder>

namespace velmora {

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The running key after the cipher byte `b`; arithmetic in 16 bits.
quint16 nextKey(quint16 running, quint8 b, quint16 key) {
    return static_cast<quint16>((b + running) * static_cast<quint16>(CipherMultiplier + key) +
                                static_cast<quint16>(CipherAddend + key));
}

} // namespace

QString DecipherPassword(const QString &cipherText, quint16 key) {
    quint16 running = static_cast<quint16>(CipherStart + key);
    QByteArray plain;
    for (qsizetype i = 0; i + 1 < cipherText.size(); i += 2) {
        const int high = hexDigit(cipherText.at(i));
        const int low = hexDigit(cipherText.at(i + 1));
        const quint8 b = high < 0 || low < 0 ? 0 : static_cast<quint8>(high * 16 + low);
        plain += static_cast<char>(b ^ (running >> 8));
        running = nextKey(running, b, key);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(plain);
    return utf8.hasError() ? QString::fromLatin1(plain) : text;
}

QString encipherPassword(const QString &plainText, quint16 key) {
    quint16 running = static_cast<quint16>(CipherStart + key);
    QString cipher;
    for (char c : plainText.toUtf8()) {
        const quint8 b = static_cast<quint8>(static_cast<quint8>(c) ^ (running >> 8));
        cipher += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        running = nextKey(running, b, key);
    }
    return cipher;
}

} // namespace velmora
