#include "app/HeadlessFrontEnd.h"

#include "log/ConsoleLines.h"

namespace velmora {

void HeadlessFrontEnd::askQuestion(const QString &text, Answer answer) {
    writeConsoleLines(stderr,
                      text + QLatin1Char('\n') +
                          (m_answerYes ? QStringLiteral("Oui (RegenerateCalendar)") : QStringLiteral("Non")),
                      LogKind::Information);
    answer(m_answerYes);
}

void HeadlessFrontEnd::showError(const QString &text) {
    writeConsoleLines(stderr, text, LogKind::Error);
}

} // namespace velmora
