#pragma once

#include <QString>

namespace velmora {

// The version compiled in (CMake project version). An empty file name or the program's own
// path reads it; any other file carries no version information here and gives false.
bool ReadFileVersion(const QString &fileName, quint16 &major, quint16 &minor, quint16 &revision);

// Defaults: both "%.2u.%.2u (Revision %u)", version only "%.2u.%.2u", revision only "Revision %u".
QString GetVersionText(const QString &fileName = {}, bool withVersion = true, bool withRevision = true,
                       const QString &format = {});

// Formats given numbers (the part of GetVersionText that tests can feed directly).
QString formatVersionText(quint16 major, quint16 minor, quint16 revision, bool withVersion, bool withRevision,
                          const QString &format = {});

} // namespace velmora
