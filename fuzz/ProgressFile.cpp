// The progress file beside an answer of the inbox, as a replay reads it: lines that a crash cut,
// a hand or a damaged disk may have written. The first byte gives the answer's number of
// bookings (0 to 255); the rest is the file. Besides not crashing, a step read back fits the
// answer: its positions inside it, in order, and no more rows than the bookings it covers; a
// void file names why and gives no step.

#include "bookings/BookingInbox.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const qsizetype bookings = data[0];
    const QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const AnswerProgress::Reading reading = AnswerProgress::parse(text, bookings);
    if (!reading.voidReason.isEmpty() && reading.last)
        std::abort();
    if (const std::optional<AnswerProgress::Step> &step = reading.last;
        step && (step->from < 0 || step->to < step->from || step->to > bookings ||
                 step->ids.size() > step->to - step->from))
        std::abort();
    return 0;
}
