#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The process's arguments without the program path, set once by main() (tests set their own).
void setCommandLineArguments(const QStringList &arguments);
QStringList commandLineArguments();

// Position (from 1) of the first argument whose name (text before the first ":") equals
// `name` without regard to case, and in `value` the text after that ":"; -1 and empty otherwise.
int FindCmdLineValue(const QString &name, QString &value);
int FindCmdLineValue(const QString &name);
bool hasCmdLineArgument(const QString &name);

} // namespace velmora
