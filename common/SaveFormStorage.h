#pragma once

namespace velmora {

class IniFile;

// Saves a settings file, trying again at once while the system reports the file or its
// folder missing (another program may be replacing it), at most 1000 more times; any other
// failure is raised at once.
void SaveFormStorage(const IniFile &file, int attempt = 0);

} // namespace velmora
