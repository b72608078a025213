#include "common/XmlDocument.h"
#include "common/Error.h"

#include <QList>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

std::string errorOf(const QByteArray &bytes) {
    try {
        parseXml(bytes);
    } catch (const Error &e) {
        return e.message().toStdString();
    }
    return "no error";
}

QByteArray utf16le(const QString &text) {
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

struct EncodingCase {
    const char *name;
    QByteArray bytes;
    QString text;
};

} // namespace

// Whatever the encoding on the wire, the document reads as the same characters.
TEST(XmlDocumentTest, ReadsEachEncodingAsTheSameText) {
    const QString hotel = QStringLiteral("H\u00F4tel");
    const QList<EncodingCase> cases = {
        {"UTF-8 without declaration", QStringLiteral("<a v=\"H\u00F4tel\">M\u00FCller</a>").toUtf8(),
         QStringLiteral("M\u00FCller")},
        {"UTF-8 mark wins over the declaration",
         "\xEF\xBB\xBF" + QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
                                         "<a v=\"H\u00F4tel\">M\u00FCller</a>")
                              .toUtf8(),
         QStringLiteral("M\u00FCller")},
        {"UTF-16 with mark", utf16le(QStringLiteral("<a v=\"H\u00F4tel\">M\u00FCller</a>")),
         QStringLiteral("M\u00FCller")},
        {"windows-1252 declared",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a v=\"H\xF4tel\">M\xFCller \x80</a>",
         QStringLiteral("M\u00FCller \u20AC")},
        {"windows-1252, three times longer once converted",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a v=\"H\xF4tel\">" + QByteArray(300, '\x80') +
             "</a>",
         QString(300, QChar(0x20AC))},
        {"iso-8859-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?><a v=\"H\xF4tel\">M\xFCller</a>",
         QStringLiteral("M\u00FCller")},
        {"iso-8859-15 declared, after blank lines",
         "\r\n<?xml version=\"1.0\" encoding=\"iso-8859-15\" standalone=\"yes\"?>\n"
         "<a v=\"H\xF4tel\">M\xFCller \xA4</a>",
         QStringLiteral("M\u00FCller \u20AC")},
    };
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.name);
        const pugi::xml_document document = parseXml(c.bytes);
        const pugi::xml_node root = requireRoot(document, "a");
        EXPECT_EQ(attributeText(root, "v"), hotel);
        EXPECT_EQ(elementText(root), c.text);
    }
}

TEST(XmlDocumentTest, RefusesEveryDoctype) {
    const QList<QByteArray> documents = {
        // billion laughs
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">]>"
        "<lolz>&lol2;</lolz>",
        // external entity
        "<?xml version=\"1.0\"?><!DOCTYPE message [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
        "<message><success>&xxe;</success></message>",
        // external subset, and a DOCTYPE after the root
        "<!DOCTYPE message SYSTEM \"http://127.0.0.1:1/evil.dtd\"><message/>",
        "<message/><!DOCTYPE message>",
    };
    for (const QByteArray &document : documents) {
        SCOPED_TRACE(document.constData());
        EXPECT_EQ(errorOf(document), "Document XML refusé : une déclaration DOCTYPE n'est pas admise.");
    }
}

TEST(XmlDocumentTest, ReportsMalformedDocumentsAndUnreadableEncodings) {
    EXPECT_EQ(errorOf("<message><failure></message>"), "Start-end tags mismatch (position 20)");
    EXPECT_EQ(errorOf(""), "No document element found (position 0)");
    EXPECT_EQ(errorOf("<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?><a/>"),
              "Encodage de caractères non pris en charge : x-no-such-charset.");
    // 0x81 has no character in windows-1252: refused rather than passed on as broken text.
    EXPECT_EQ(errorOf("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x81</a>"),
              "Le document XML contient des octets invalides pour l'encodage windows-1252 (position 48).");
}

// A text that is not what its encoding says is not well formed: read as replacement marks it
// would store a guest's name broken, so it is refused whole.
TEST(XmlDocumentTest, RefusesBytesInvalidForTheEncodingThatApplies) {
    struct Case {
        const char *name;
        QByteArray bytes;
        std::string message;
    };
    const QList<Case> cases = {
        {"Latin-1 without declaration", "<a>Ana M\xFCller</a>",
         "Le document XML contient des octets invalides pour l'encodage UTF-8 (position 8)."},
        {"Latin-1 under a UTF-8 declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>M\xFCller</a>",
         "Le document XML contient des octets invalides pour l'encodage UTF-8 (position 42)."},
        {"Latin-1 after a UTF-8 mark", "\xEF\xBB\xBF<a v=\"H\xF4tel\"/>",
         "Le document XML contient des octets invalides pour l'encodage UTF-8 (position 10)."},
        {"overlong form of '<'", "<a>\xC0\xBC</a>",
         "Le document XML contient des octets invalides pour l'encodage UTF-8 (position 3)."},
        {"encoded surrogate", "<a>\xED\xA0\x80</a>",
         "Le document XML contient des octets invalides pour l'encodage UTF-8 (position 3)."},
        {"past U+10FFFF", "<a>\xF4\x90\x80\x80</a>",
         "Le document XML contient des octets invalides pour l'encodage UTF-8 (position 3)."},
        {"sequence cut by the end", "<a/>\xE2\x82",
         "Le document XML contient des octets invalides pour l'encodage UTF-8 (position 4)."},
        {"lone surrogate in UTF-16", QByteArray("\xFF\xFE<\0a\0>\0\x00\xD8<\0/\0a\0>\0", 18),
         "Le document XML contient des octets invalides pour l'encodage UTF-16LE (position 6)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.bytes), c.message);
    }
}

TEST(XmlDocumentTest, RefusesCharactersXmlForbids) {
    struct Case {
        const char *name;
        QByteArray bytes;
        std::string message;
    };
    const QList<Case> cases = {
        {"start of heading in a text", "<a>x\x01</a>",
         "Le document XML contient un caractère interdit (U+0001, position 4)."},
        {"escape in an attribute", "<a v=\"\x1B[2J\"/>",
         "Le document XML contient un caractère interdit (U+001B, position 6)."},
        {"U+FFFF", "<a>\xEF\xBF\xBF</a>",
         "Le document XML contient un caractère interdit (U+FFFF, position 3)."},
        {"written as a reference", "<a v=\"&#x7;\"/>",
         "Le document XML contient un caractère interdit (U+0007, écrit par une référence)."},
        {"a reference deep down", "<a><b><c>ok</c><d>&#27;</d></b></a>",
         "Le document XML contient un caractère interdit (U+001B, écrit par une référence)."},
        {"in windows-1252 too", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80\x02</a>",
         "Le document XML contient un caractère interdit (U+0002, position 51)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.bytes), c.message);
    }
    // Tab, line feed and carriage return are the control characters XML admits.
    const pugi::xml_document document = parseXml("<a>x\ty\r\nz&#9;</a>");
    EXPECT_EQ(elementText(requireRoot(document, "a")), QStringLiteral("x\ty\nz\t"));
}

TEST(XmlDocumentTest, PrintsAnElementRawOrIndented) {
    const pugi::xml_document document =
        parseXml("<?xml version=\"1.0\"?>\n<r a=\"1\">\n  <b><c x=\"&lt;&amp;&quot;\"/></b>\n"
                 "  <d>t &amp; u</d>\n</r>\n");
    const pugi::xml_node root = requireRoot(document, "r");
    EXPECT_EQ(elementXml(root), "<r a=\"1\"><b><c x=\"&lt;&amp;&quot;\"/></b><d>t &amp; u</d></r>");
    EXPECT_EQ(elementXml(root, true), "<r a=\"1\">\n"
                                      "  <b>\n"
                                      "    <c x=\"&lt;&amp;&quot;\" />\n"
                                      "  </b>\n"
                                      "  <d>t &amp; u</d>\n"
                                      "</r>");
    EXPECT_EQ(elementXml(root.child("b")), "<b><c x=\"&lt;&amp;&quot;\"/></b>");
}

TEST(XmlDocumentTest, RequiresTheNamedRoot) {
    const pugi::xml_document document = parseXml("<Velmora/>");
    EXPECT_EQ(requireRoot(document, "Velmora").name(), std::string("Velmora"));
    try {
        requireRoot(document, "message");
        FAIL() << "wrong root accepted";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), "Elément racine <message> attendu, <Velmora> trouvé.");
    }
}

// The root's name and the declared encoding are the peer's: a line separator or a megabyte
// there would forge or flood the log that shows the error.
TEST(XmlDocumentTest, PeerNamesInErrorsAreEscapedAndCut) {
    const QByteArray longName(1200, 'n');
    const QString cutName = QString(1000, u'n') + QStringLiteral(" [...]");
    const struct {
        const char *name;
        QByteArray root;
        QString found;
    } roots[] = {
        {"LineSeparator",
         "a\xE2\x80\xA8"
         "b",
         QStringLiteral("a\\u2028b")},
        {"NextLine", "x\xC2\x85", QStringLiteral("x\\x85")},
        {"Long", longName, cutName},
    };
    for (const auto &c : roots) {
        SCOPED_TRACE(c.name);
        const pugi::xml_document document = parseXml("<" + c.root + "/>");
        try {
            requireRoot(document, "message");
            ADD_FAILURE() << "wrong root accepted";
        } catch (const Error &e) {
            EXPECT_EQ(
                e.message().toStdString(),
                QStringLiteral("Elément racine <message> attendu, <%1> trouvé.").arg(c.found).toStdString());
        }
    }
    EXPECT_EQ(errorOf("<?xml version=\"1.0\" encoding=\"" + longName + "\"?><a/>"),
              QStringLiteral("Encodage de caractères non pris en charge : %1.").arg(cutName).toStdString());
}

TEST(XmlDocumentTest, ReadsAbsentPartsAsEmptyAndIntegersStrictly) {
    const pugi::xml_document document =
        parseXml("<a n=\"42\" m=\"-7\" x=\"4x\"><c>one<![CDATA[<two>]]></c></a>");
    const pugi::xml_node root = document.document_element();
    EXPECT_EQ(attributeText(root, "missing"), "");
    EXPECT_EQ(attributeText(root.child("missing"), "n"), "");
    EXPECT_EQ(childText(root, "missing"), "");
    EXPECT_EQ(childText(root, "c"), "one<two>");
    EXPECT_EQ(attributeInt(root, "n"), 42);
    EXPECT_EQ(attributeInt(root, "m"), -7);
    EXPECT_THROW(attributeInt(root, "x"), ConversionError);
    EXPECT_THROW(attributeInt(root, "missing"), ConversionError);
}
