#include "common/XmlDocument.h"

#include "common/Error.h"
#include "common/PeerText.h"

#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace velmora {

namespace {

const QString DoctypeRefused =
    QStringLiteral("Document XML refusé : une déclaration DOCTYPE n'est pas admise.");

bool startsWith(const QByteArray &bytes, std::initializer_list<unsigned char> prefix) {
    if (bytes.size() < qsizetype(prefix.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char byte : prefix)
        if (static_cast<unsigned char>(bytes[i++]) != byte)
            return false;
    return true;
}

// The encoding that a byte-order mark, or the zero bytes of a wide encoding without mark around
// the opening "<", announce; empty for an 8-bit document, whose declaration decides. `markSize`
// receives the length of the mark, which is not part of the text.
QByteArray wideOrMarkedEncoding(const QByteArray &bytes, qsizetype &markSize) {
    markSize = 0;
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        markSize = 3;
        return "UTF-8";
    }
    if (startsWith(bytes, {0x00, 0x00, 0xFE, 0xFF})) {
        markSize = 4;
        return "UTF-32BE";
    }
    if (startsWith(bytes, {0xFF, 0xFE, 0x00, 0x00})) {
        markSize = 4;
        return "UTF-32LE";
    }
    if (startsWith(bytes, {0xFE, 0xFF})) {
        markSize = 2;
        return "UTF-16BE";
    }
    if (startsWith(bytes, {0xFF, 0xFE})) {
        markSize = 2;
        return "UTF-16LE";
    }
    if (startsWith(bytes, {0x00, 0x00, 0x00}))
        return "UTF-32BE";
    if (bytes.size() >= 4 && bytes[0] != '\0' && bytes[1] == '\0' && bytes[2] == '\0' && bytes[3] == '\0')
        return "UTF-32LE";
    if (bytes.size() >= 2 && bytes[0] == '\0')
        return "UTF-16BE";
    if (bytes.size() >= 2 && bytes[1] == '\0')
        return "UTF-16LE";
    return {};
}

QString invalidBytes(const QByteArray &encoding, qsizetype position) {
    return QStringLiteral("Le document XML contient des octets invalides pour l'encodage %1 (position %2).")
        .arg(QString::fromLatin1(encoding))
        .arg(position);
}

// The offset of the first byte that does not belong to a well-formed UTF-8 sequence (overlong
// forms, surrogates and values past U+10FFFF included); -1 when every byte does.
qsizetype invalidUtf8Offset(const QByteArray &bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // past U+10FFFF
        } else {
            return i;
        }
        if (i + length > size)
            return i;
        if (data[i + 1] < low || data[i + 1] > high)
            return i;
        for (int k = 2; k < length; ++k)
            if (data[i + k] < 0x80 || data[i + k] > 0xBF)
                return i;
        i += length;
    }
    return -1;
}

// The offset of the first character that XML 1.0 does not admit in a document (control
// characters other than tab, line feed and carriage return; U+FFFE and U+FFFF) in valid UTF-8;
// -1 when there is none.
qsizetype forbiddenCharacterOffset(const char *text, qsizetype size) {
    const auto *data = reinterpret_cast<const unsigned char *>(text);
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char byte = data[i];
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return i;
        if (byte == 0xEF && i + 2 < size && data[i + 1] == 0xBF &&
            (data[i + 2] == 0xBE || data[i + 2] == 0xBF))
            return i;
    }
    return -1;
}

QString forbiddenCharacter(const char *text, qsizetype offset, const QString &place) {
    const auto *data = reinterpret_cast<const unsigned char *>(text) + offset;
    const uint code = data[0] < 0x80 ? data[0] : 0xF000 | uint(data[1] & 0x3F) << 6 | uint(data[2] & 0x3F);
    return QStringLiteral("Le document XML contient un caractère interdit (U+%1, %2).")
        .arg(QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0')), place);
}

// Character references reach the tree decoded (&#1; becomes the character itself): the names and
// values are checked once parsed too, without recursion, as a document may be deeply nested.
void requireAdmittedCharacters(const pugi::xml_document &document) {
    auto check = [](const char *text) {
        const qsizetype offset = forbiddenCharacterOffset(text, qsizetype(std::strlen(text)));
        if (offset >= 0)
            throw Error(forbiddenCharacter(text, offset, QStringLiteral("écrit par une référence")));
    };
    pugi::xml_node node = document.first_child();
    while (node) {
        check(node.name());
        check(node.value());
        for (const pugi::xml_attribute &attribute : node.attributes()) {
            check(attribute.name());
            check(attribute.value());
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling())
            node = node.parent();
        if (node)
            node = node.next_sibling();
    }
}

// The encoding named by the XML declaration of an 8-bit document; empty when none is named.
QByteArray declaredEncoding(const QByteArray &bytes) {
    qsizetype start = 0;
    while (start < bytes.size() && QByteArray(" \t\r\n").contains(bytes[start]))
        ++start;
    if (bytes.mid(start, 5) != "<?xml")
        return {};
    const qsizetype end = bytes.indexOf("?>", start);
    if (end < 0)
        return {};
    static const QRegularExpression encoding(
        QStringLiteral(R"(^<\?xml\s[^>]*?\bencoding\s*=\s*(["'])([A-Za-z][A-Za-z0-9._-]*)\1)"));
    const QString declaration = QString::fromLatin1(bytes.mid(start, end - start));
    const QRegularExpressionMatch match = encoding.match(declaration);
    return match.hasMatch() ? match.captured(2).toLatin1() : QByteArray();
}

// Owns one iconv conversion descriptor.
class Converter {
public:
    explicit Converter(const QByteArray &from)
        : m_descriptor(iconv_open("UTF-8", from.constData())) {
        // iconv_open's failure value, as its manual writes it.
        if (m_descriptor == reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr)
            throw Error(
                QStringLiteral("Encodage de caractères non pris en charge : %1.").arg(peerText(from)));
    }
    ~Converter() { iconv_close(m_descriptor); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    QByteArray toUtf8(const QByteArray &bytes, const QByteArray &from) {
        QByteArray out(bytes.size() * 2 + 16, Qt::Uninitialized);
        char *input = const_cast<char *>(bytes.constData());
        size_t inputLeft = size_t(bytes.size());
        size_t written = 0;
        for (;;) {
            char *output = out.data() + written;
            size_t outputLeft = size_t(out.size()) - written;
            const size_t result = iconv(m_descriptor, &input, &inputLeft, &output, &outputLeft);
            written = size_t(out.size()) - outputLeft;
            if (result != size_t(-1))
                break;
            if (errno != E2BIG)
                throw Error(QStringLiteral("Le document XML contient des octets invalides pour l'encodage %1 "
                                           "(position %2).")
                                .arg(peerText(from))
                                .arg(input - bytes.constData()));
            out.resize(out.size() * 2);
        }
        out.resize(qsizetype(written));
        return out;
    }

private:
    iconv_t m_descriptor;
};

QByteArray toUtf8(const QByteArray &bytes, const QByteArray &from) {
    Converter converter(from);
    return converter.toUtf8(bytes, from);
}

class ByteWriter : public pugi::xml_writer {
public:
    explicit ByteWriter(qsizetype maximumSize)
        : m_maximumSize(maximumSize) {}
    void write(const void *data, size_t size) override {
        if (tooLarge)
            return;
        if (m_maximumSize >= 0 && bytes.size() + qsizetype(size) > m_maximumSize + 1) {
            tooLarge = true;
            bytes.clear();
            return;
        }
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
    QByteArray bytes;
    bool tooLarge = false;

private:
    qsizetype m_maximumSize;
};

} // namespace

pugi::xml_document parseXml(const QByteArray &bytes) {
    // Every document is brought to UTF-8 and checked before the parser sees it: the parser itself
    // would pass invalid bytes on as broken text. The parser is then told the answer, so that it
    // never reads the declaration a second time.
    QByteArray text;
    qsizetype markSize = 0;
    QByteArray encoding = wideOrMarkedEncoding(bytes, markSize);
    if (encoding.isEmpty()) {
        encoding = declaredEncoding(bytes);
        const QByteArray name = encoding.toLower();
        if (name.isEmpty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii")
            encoding = "UTF-8";
    }
    if (encoding == "UTF-8") {
        text = bytes.mid(markSize);
        const qsizetype invalid = invalidUtf8Offset(text);
        if (invalid >= 0)
            throw Error(invalidBytes(encoding, invalid + markSize));
    } else {
        text = toUtf8(bytes.mid(markSize), encoding);
    }
    const qsizetype forbidden = forbiddenCharacterOffset(text.constData(), text.size());
    if (forbidden >= 0)
        throw Error(
            forbiddenCharacter(text.constData(), forbidden, QStringLiteral("position %1").arg(forbidden)));

    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(text.constData(), size_t(text.size()), pugi::parse_default | pugi::parse_doctype,
                             pugi::encoding_utf8);
    if (result.status == pugi::status_bad_doctype)
        throw Error(DoctypeRefused);
    if (!result)
        throw Error(QStringLiteral("%1 (position %2)")
                        .arg(QString::fromUtf8(result.description()))
                        .arg(qlonglong(result.offset)));
    for (const pugi::xml_node &child : document.children())
        if (child.type() == pugi::node_doctype)
            throw Error(DoctypeRefused);
    requireAdmittedCharacters(document);
    return document;
}

QByteArray elementXml(const pugi::xml_node &element, bool indented, qsizetype maximumSize) {
    // One byte more than the limit is allowed while printing: the final line break goes.
    ByteWriter writer(maximumSize);
    const unsigned flags = pugi::format_no_declaration | (indented ? pugi::format_indent : pugi::format_raw);
    element.print(writer, "  ", flags, pugi::encoding_utf8);
    if (indented && writer.bytes.endsWith('\n'))
        writer.bytes.chop(1);
    if (writer.tooLarge || (maximumSize >= 0 && writer.bytes.size() > maximumSize))
        throw Error(QStringLiteral("Texte XML trop volumineux (plus de %1 octets).").arg(maximumSize));
    return writer.bytes;
}

int nestingDepth(const pugi::xml_node &element, int limit) {
    int deepest = 0;
    int depth = 0;
    pugi::xml_node node = element.first_child();
    if (node)
        depth = 1;
    while (node && depth > 0) {
        if (node.type() == pugi::node_element && depth > deepest) {
            deepest = depth;
            if (deepest > limit)
                return deepest;
        }
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        while (depth > 0 && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (depth > 0)
            node = node.next_sibling();
    }
    return deepest;
}

pugi::xml_node requireRoot(const pugi::xml_document &document, const char *name) {
    const pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), name) != 0)
        throw Error(QStringLiteral("Elément racine <%1> attendu, <%2> trouvé.")
                        .arg(QString::fromUtf8(name), peerText(QByteArray(root.name()))));
    return root;
}

QString attributeText(const pugi::xml_node &node, const char *name) {
    return QString::fromUtf8(node.attribute(name).value());
}

int attributeInt(const pugi::xml_node &node, const char *name) {
    const QString text = attributeText(node, name);
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw ConversionError(
            QStringLiteral("'%1' n'est pas une valeur entière valide.").arg(peerText(text)));
    return value;
}

QString elementText(const pugi::xml_node &element) {
    QByteArray text;
    for (const pugi::xml_node &part : element.children())
        if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata)
            text += part.value();
    return QString::fromUtf8(text);
}

QString childText(const pugi::xml_node &node, const char *name) {
    return elementText(node.child(name));
}

void setAttribute(pugi::xml_node node, const char *name, const QString &value) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        attribute = node.append_attribute(name);
    attribute.set_value(value.toUtf8().constData());
}

void requireXmlText(const QString &text, const QString &what) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        bool forbidden = (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else
                forbidden = true;
        } else if (QChar::isLowSurrogate(c)) {
            forbidden = true;
        }
        if (forbidden)
            throw Error(
                QStringLiteral("%1 contient un caractère interdit en XML (U+%2) : rien n'est envoyé.")
                    .arg(what, QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    }
}

} // namespace velmora
