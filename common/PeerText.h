#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// Texts written by a peer (a channel's failure and warning messages, a server's status line)
// reach the operation log, standard output and the counter report. Unchecked, a peer could fill
// the log with megabytes or forge whole lines with an encoded line break. This is the form in
// which such a text is shown.

// At most this many characters of a peer's text are shown.
inline constexpr qsizetype PeerTextLimit = 1000;

// `text` with every control character (C0, DEL, C1, the line and paragraph separators) written
// as an escape: "\n", "\r", "\t", or "\x1B", "\u2028"; cut after PeerTextLimit characters of that
// form (never inside an escape or a surrogate pair), a cut text ending in " [...]".
QString peerText(const QString &text);
QString peerText(const QByteArray &utf8);

// At most this many lines of a peer's warnings and failures are written per answer.
inline constexpr qsizetype PeerMessageLimit = 100;
// "<channel> : <count> autre(s) message(s) non écrit(s)": the line written after the first
// PeerMessageLimit lines of one answer, for the `count` lines left out.
QString peerMessagesLeftOutLine(const QString &channel, qsizetype count);

} // namespace velmora
