#pragma once

namespace velmora {

// What a line of the operation log tells; the code that writes a line says which.
enum class LogKind {
    Information, // a step of the work
    Warning,     // something the staff may have to look at; the work went on
    Error,       // a step failed
    Alert,       // a booking was taken where no room was left
};

} // namespace velmora
