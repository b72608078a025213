#include "app/HeadlessFrontEnd.h"

#include <cstdio>

namespace velmora {

namespace {
QByteArray printable(const QString &text) {
    QString copy = text;
    copy.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return copy.toUtf8();
}
} // namespace

void HeadlessFrontEnd::askQuestion(const QString &text, Answer answer) {
    std::fprintf(stderr, "%s\n%s\n", printable(text).constData(),
                 m_answerYes ? "Oui (RegenerateCalendar)" : "Non");
    answer(m_answerYes);
}

void HeadlessFrontEnd::showError(const QString &text) {
    std::fprintf(stderr, "%s\n", printable(text).constData());
    std::fflush(stderr);
}

} // namespace velmora
