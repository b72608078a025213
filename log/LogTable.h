#pragma once

#include "log/LogKind.h"

#include <QVariant>

namespace velmora {

class LogConnection;

// The table of the operation log's lines, in the log's SQLite file:
//
//   Log (Id INTEGER PRIMARY KEY, Date TEXT NOT NULL, Texte TEXT, Genre INTEGER)
//
// `Genre` holds the line's LogKind as its number. Versions before it wrote `Date` and `Texte`
// only; they still read and write a file that has it (they name their columns), and the lines
// they write there have no kind until the next opening by this version.
namespace LogTable {

// Brings the table of an open read-write connection into this layout, in one transaction:
// creates it (and its date index) when absent, adds `Genre` to a table of an earlier version,
// then gives every line without a kind the one its text shows, by the words the program writes:
// - Error: the text begins with "Erreur" (the general handler's "Erreur : ...", a run's or a
//   channel's "Erreur lors de la mise à jour...", the log's "Erreur lors du compactage...", the
//   configuration's "Erreur lors de la mise à jour de la configuration : ..."), with
//   "Impossible " (the counter report's failure) or with "StackTrace:" (the trace that follows
//   it), or it holds " : error : " (a failure record of a channel's answer);
// - Alert: it holds " : surréservation : " (an overbooking alert);
// - Warning: it holds " : warning : " (a warning record of a channel's answer),
//   "surréservation impossible" (an overbooking check that could not be made), " ignorée : " (a
//   pending booking left out) or " non déduite" (a pending booking the hold-back could not
//   count);
// - Information: every other text.
// Words are compared as written (case included), the first kind in this order wins. Lines that
// have a kind keep it. Raises Error with the database's message; nothing is changed then.
void prepare(const LogConnection &connection);

// The kind of a stored `Genre`: Information for a line without one (written by an earlier version
// since the last opening) or with a number this version does not know.
LogKind kindOf(const QVariant &genre);

} // namespace LogTable

} // namespace velmora
