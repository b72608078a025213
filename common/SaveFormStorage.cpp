#include "common/SaveFormStorage.h"

#include "common/IniFile.h"

#include <cerrno>

namespace velmora {

void SaveFormStorage(const IniFile &file, int attempt) {
    for (;; ++attempt) {
        errno = 0;
        try {
            file.save();
            return;
        } catch (...) {
            if (attempt >= 1000 || errno != ENOENT)
                throw;
        }
    }
}

} // namespace velmora
