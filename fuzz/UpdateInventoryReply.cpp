// A channel's answer to UpdateInventory, read as the availability upload reads it.

#include "channels/UpdateInventoryResponse.h"
#include "common/Error.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        const UpdateInventoryResponse response(
            QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        response.successes();
        response.failures();
        response.warnings();
    } catch (const Error &) {
        // A body the program refuses with a message.
    }
    return 0;
}
