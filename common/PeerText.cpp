#include "common/PeerText.h"

namespace velmora {

namespace {

QString escaped(char16_t c) {
    switch (c) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    const QString hex = QString::number(uint(c), 16).toUpper();
    return c < 0x100 ? QStringLiteral("\\x") + hex.rightJustified(2, QLatin1Char('0'))
                     : QStringLiteral("\\u") + hex.rightJustified(4, QLatin1Char('0'));
}

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString peerText(const QString &text) {
    QString shown;
    shown.reserve(std::min(text.size(), PeerTextLimit) + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString part = isControl(c) ? escaped(c) : pair ? text.mid(i, 2) : QString(QChar(c));
        if (shown.size() + part.size() > PeerTextLimit)
            return shown + QStringLiteral(" [...]");
        shown += part;
        if (pair)
            ++i;
    }
    return shown;
}

QString peerMessagesLeftOutLine(const QString &channel, qsizetype count) {
    return channel + QStringLiteral(" : %1 autre(s) message(s) non écrit(s)").arg(count);
}

QString peerText(const QByteArray &utf8) {
    return peerText(QString::fromUtf8(utf8));
}

} // namespace velmora
