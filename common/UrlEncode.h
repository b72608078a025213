#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// Bytes up to the end or the first zero byte; A-Z a-z 0-9 ! $ ' ( ) * - . / _ @ copied, every
// other byte as "%XX" (upper-case hexadecimal).
QString URLEncode(const QByteArray &bytes);
inline QString URLEncode(const QString &text) {
    return URLEncode(text.toUtf8());
}

} // namespace velmora
