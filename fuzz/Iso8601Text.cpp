// A date as a channel writes it (`lastModificationDate`, a stay's `date`, `from`, `to`).
// Besides not crashing, a date that reads must be a valid moment on the day that was written.

#include "common/Error.h"
#include "common/Iso8601.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace velmora;

namespace {

// The year, month and day digits of the text; empty when a piece carries a sign, which reads
// too ("+1", "-0") but has no single written form.
QString dayDigits(const QString &text) {
    QString digits;
    for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (i >= text.size() || text.at(i) < u'0' || text.at(i) > u'9')
            return {};
        digits += text.at(i);
    }
    return digits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QDateTime value;
    try {
        value = ISO8601ToDateTime(text);
    } catch (const Error &) {
        return 0;
    }
    if (!value.isValid())
        std::abort();
    // The hour may move where the local clock skips it; the day never does.
    const QString read = dayDigits(text);
    if (!read.isEmpty() && read != dayDigits(DateTimeToISO8601(false, true, value)))
        std::abort();
    return 0;
}
