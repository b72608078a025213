#pragma once

#include <QByteArray>
#include <QString>
#include <pugixml.hpp>

namespace velmora {

// The XML layer under every document binding. Documents come from outside (channels, the
// maker's server), so reading is strict about what it accepts and never lets the input reach
// beyond itself.

// Parses a body as received. A byte-order mark (or the zero bytes of UTF-16/32 without mark),
// or else the encoding named by the XML declaration, decides the encoding; UTF-8 when neither.
// The text is converted to UTF-8 before parsing. Raises Error, so that nothing of the document
// is used:
// - for an encoding that cannot be converted;
// - for bytes that are not valid in the encoding that applies (a Latin-1 text without
//   declaration is not UTF-8): "... octets invalides pour l'encodage X (position N).";
// - for a character that XML 1.0 forbids (control characters but tab, line feed and carriage
//   return; U+FFFE, U+FFFF), written as such or as a character reference;
// - for a malformed document (the parser's description and the offset);
// - for any document carrying a DOCTYPE: refusing it means no entity, internal or external,
//   ever enters.
pugi::xml_document parseXml(const QByteArray &bytes);

// The element's own markup, without XML declaration, in UTF-8: raw (nothing between elements)
// or indented (one element per line, two spaces per depth, no final line break). With a
// `maximumSize` (in bytes, 0 or more), a markup longer than that raises Error instead, and no
// more than that is ever held while printing.
QByteArray elementXml(const pugi::xml_node &element, bool indented = false, qsizetype maximumSize = -1);

// The number of element levels below `element` (0 for an element without child elements),
// counted without recursion; stops counting once past `limit`, so a huge nesting costs no more
// than its first `limit` levels.
int nestingDepth(const pugi::xml_node &element, int limit);

// The document element when it is named `name`; otherwise raises Error.
pugi::xml_node requireRoot(const pugi::xml_document &document, const char *name);

// An attribute's text; an absent attribute (or a null node) reads as empty text.
QString attributeText(const pugi::xml_node &node, const char *name);

// An attribute read as a decimal integer; raises ConversionError when its text (empty when
// absent) is not one.
int attributeInt(const pugi::xml_node &node, const char *name);

// The text directly inside an element (its text and CDATA parts); empty for a null node.
QString elementText(const pugi::xml_node &element);

// The text of the child element `name`; empty when the child is absent.
QString childText(const pugi::xml_node &node, const char *name);

// Sets an attribute (appending it when absent, so attributes keep the order of their first set).
void setAttribute(pugi::xml_node node, const char *name, const QString &value);

// Raises Error "<what> contient un caractère interdit en XML (U+XXXX) : rien n'est envoyé." when
// `text` holds a character that XML 1.0 forbids (a control character other than tab, line feed
// and carriage return, U+FFFE, U+FFFF, a lone surrogate). Written as a character reference, such
// a character would make the document that carries it not well formed for its reader.
void requireXmlText(const QString &text, const QString &what);

} // namespace velmora
