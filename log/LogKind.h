#pragma once

#include <QMetaType>

namespace velmora {

// What a line of the operation log tells; the code that writes a line says which. The log's file
// keeps each line's kind as its number (column `Genre`, see LogTable.h): the numbers never change.
enum class LogKind {
    Information = 0, // a step of the work
    Warning = 1,     // something the staff may have to look at; the work went on
    Error = 2,       // a step failed
    Alert = 3,       // a booking was taken where no room was left
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::LogKind)
