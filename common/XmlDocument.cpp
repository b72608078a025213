#include "common/XmlDocument.h"

#include "common/Error.h"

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

// A byte-order mark, or a zero byte among the first two (UTF-16 or UTF-32 without mark): the
// parser finds these encodings itself.
bool isWideOrMarked(const QByteArray &bytes) {
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF}) || startsWith(bytes, {0xFE, 0xFF}) ||
        startsWith(bytes, {0xFF, 0xFE}) || startsWith(bytes, {0x00, 0x00, 0xFE, 0xFF}))
        return true;
    return bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0');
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
        if (m_descriptor == reinterpret_cast<iconv_t>(-1))
            throw Error(QStringLiteral("Encodage de caractères non pris en charge : %1.")
                            .arg(QString::fromLatin1(from)));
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
                                .arg(QString::fromLatin1(from))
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
    void write(const void *data, size_t size) override {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
    QByteArray bytes;
};

} // namespace

pugi::xml_document parseXml(const QByteArray &bytes) {
    QByteArray text = bytes;
    pugi::xml_encoding encoding = pugi::encoding_auto;
    if (!isWideOrMarked(bytes)) {
        // An 8-bit document: its declaration alone names the encoding, and the parser is told
        // the answer so that it never reads the declaration a second time.
        const QByteArray declared = declaredEncoding(bytes);
        const QByteArray name = declared.toLower();
        if (name.isEmpty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii") {
            encoding = pugi::encoding_utf8;
        } else if (name == "iso-8859-1" || name == "iso_8859-1" || name == "latin1") {
            encoding = pugi::encoding_latin1;
        } else {
            text = toUtf8(bytes, declared);
            encoding = pugi::encoding_utf8;
        }
    }

    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(
        text.constData(), size_t(text.size()), pugi::parse_default | pugi::parse_doctype, encoding);
    if (result.status == pugi::status_bad_doctype)
        throw Error(DoctypeRefused);
    if (!result)
        throw Error(QStringLiteral("%1 (position %2)")
                        .arg(QString::fromUtf8(result.description()))
                        .arg(qlonglong(result.offset)));
    for (const pugi::xml_node &child : document.children())
        if (child.type() == pugi::node_doctype)
            throw Error(DoctypeRefused);
    return document;
}

QByteArray elementXml(const pugi::xml_node &element, bool indented) {
    ByteWriter writer;
    const unsigned flags = pugi::format_no_declaration | (indented ? pugi::format_indent : pugi::format_raw);
    element.print(writer, "  ", flags, pugi::encoding_utf8);
    if (indented && writer.bytes.endsWith('\n'))
        writer.bytes.chop(1);
    return writer.bytes;
}

pugi::xml_node requireRoot(const pugi::xml_document &document, const char *name) {
    const pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), name) != 0)
        throw Error(QStringLiteral("Elément racine <%1> attendu, <%2> trouvé.")
                        .arg(QString::fromUtf8(name), QString::fromUtf8(root.name())));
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
        throw ConversionError(QStringLiteral("'%1' n'est pas une valeur entière valide.").arg(text));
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

} // namespace velmora
