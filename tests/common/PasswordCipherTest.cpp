#include "common/PasswordCipher.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

// The deciphering written out step by step, independently of the routine under test.
QByteArray referenceDecipher(const QByteArray &pairs, quint16 key) {
    quint32 r = (CipherStart + key) & 0xFFFF;
    QByteArray out;
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        bool ok = false;
        uint b = pairs.mid(i, 2).toUInt(&ok, 16);
        if (!ok)
            b = 0;
        out += char((b ^ (r >> 8)) & 0xFF);
        r = ((b + r) * ((CipherMultiplier + key) & 0xFFFF) + ((CipherAddend + key) & 0xFFFF)) & 0xFFFF;
    }
    return out;
}

} // namespace

// Stored forms worked out apart from this code: a short Python script that follows the
// documented steps (R = start + key; output b XOR high byte of R; R = ((b + R) x (multiplier +
// key) + (addend + key)) mod 65536) with the constants of the stored format, checked by hand for
// the first byte ("a": R = 0x3A7C + 0x4C21 = 0x869D, 0x61 XOR 0x86 = 0xE7). A wrong constant, key
// or step changes these texts.
TEST(PasswordCipher, KnownStoredForms) {
    struct Case {
        QString plain;
        quint16 key;
        QString stored;
    };
    const std::vector<Case> cases{
        {QStringLiteral("a"), DatabasePasswordKey, QStringLiteral("E7")},
        {QStringLiteral("secret"), DatabasePasswordKey, QStringLiteral("F5C760C60076")},
        {QStringLiteral("secret"), ChannelPasswordKey, QStringLiteral("EF19642AD426")},
        {QStringLiteral("Velmora-2009"), DatabasePasswordKey, QStringLiteral("D04882644EB7D78F7DFDBC09")},
        {QStringLiteral("Velmora-2009"), ChannelPasswordKey, QStringLiteral("CA86E2C2122AEEFABCACDFF1")},
        {QStringLiteral("Hôtel"), ChannelPasswordKey, QStringLiteral("D49A77A1B0F3")}, // ô is two bytes
        {QStringLiteral("€"), DatabasePasswordKey, QStringLiteral("6445C8")},
        {QString(), DatabasePasswordKey, QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(encipherPassword(c.plain, c.key), c.stored) << c.plain.toStdString();
        EXPECT_EQ(DecipherPassword(c.stored, c.key), c.plain) << c.stored.toStdString();
        EXPECT_EQ(DecipherPassword(c.stored.toLower() + u'7', c.key), c.plain) << c.stored.toStdString();
    }
}

TEST(PasswordCipher, KnownDecipheringsOfSpoiledAndForeignTexts) {
    struct Case {
        QString stored;
        quint16 key;
        QString plain;
    };
    const std::vector<Case> cases{
        // "abcd" (E703FF0C) with its second pair spoiled: the pair counts as 00 for the text and
        // for the running key, and the last byte, 0x99 alone, is no UTF-8, so all reads as Latin-1.
        {QStringLiteral("E7G1FF0C"), DatabasePasswordKey, QStringLiteral("aa^\u0099")},
        // "café" written by a Windows-1252 program: é is the single byte E9.
        {QStringLiteral("E56EAA61"), DatabasePasswordKey, QStringLiteral("café")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecipherPassword(c.stored, c.key), c.plain) << c.stored.toStdString();
}

TEST(PasswordCipher, RoundTripsTextsWithBothKeys) {
    for (quint16 key : {DatabasePasswordKey, ChannelPasswordKey, quint16(0), quint16(0xFFFF)}) {
        for (const QString &plain : {QString(), QString("a"), QString("s3cr3t!"), QString("Hôtel €uro"),
                                     QString("with space and \\ backslash")}) {
            const QString cipher = encipherPassword(plain, key);
            EXPECT_EQ(cipher.size(), plain.toUtf8().size() * 2);
            EXPECT_EQ(cipher, cipher.toUpper());
            EXPECT_EQ(DecipherPassword(cipher, key), plain) << key;
        }
    }
}

TEST(PasswordCipher, MatchesTheRunningKeyArithmetic) {
    const QByteArray plain = "Velmora-2009";
    const QString cipher = encipherPassword(QString::fromLatin1(plain), DatabasePasswordKey);
    EXPECT_EQ(referenceDecipher(cipher.toLatin1(), DatabasePasswordKey), plain);
    // A different key gives a different text.
    EXPECT_NE(cipher, encipherPassword(QString::fromLatin1(plain), ChannelPasswordKey));
}

TEST(PasswordCipher, OddLastDigitIsIgnoredAndLetterCaseDoesNotMatter) {
    const QString cipher = encipherPassword("secret", ChannelPasswordKey);
    EXPECT_EQ(DecipherPassword(cipher + "F", ChannelPasswordKey), "secret");
    EXPECT_EQ(DecipherPassword(cipher.toLower(), ChannelPasswordKey), "secret");
    EXPECT_EQ(DecipherPassword("", ChannelPasswordKey), "");
    EXPECT_EQ(DecipherPassword("7", ChannelPasswordKey), "");
}

TEST(PasswordCipher, NonHexadecimalPairCountsAsZeroForTextAndKey) {
    const QString cipher = encipherPassword("abcd", DatabasePasswordKey);
    const QString spoiled = cipher.left(2) + "G1" + cipher.mid(4);
    const QByteArray expected = referenceDecipher(
        QByteArray(cipher.left(2).toLatin1()) + "00" + cipher.mid(4).toLatin1(), DatabasePasswordKey);
    EXPECT_EQ(DecipherPassword(spoiled, DatabasePasswordKey).toLatin1(), expected);
    // The first character is untouched; the spoiled pair changes the running key for the rest.
    EXPECT_EQ(DecipherPassword(spoiled, DatabasePasswordKey).at(0), QChar('a'));
    EXPECT_NE(DecipherPassword(spoiled, DatabasePasswordKey).mid(2), "cd");
}

TEST(PasswordCipher, BytesThatAreNotUtf8ReadAsLatin1) {
    // A password enciphered by a Windows-1252 program: "é" as the single byte E9.
    QByteArray pairs;
    quint32 r = (CipherStart + DatabasePasswordKey) & 0xFFFF;
    for (uchar p : QByteArray("caf\xE9")) {
        const uint b = (p ^ (r >> 8)) & 0xFF;
        pairs += QByteArray::number(b, 16).rightJustified(2, '0');
        r = ((b + r) * ((CipherMultiplier + DatabasePasswordKey) & 0xFFFF) +
             ((CipherAddend + DatabasePasswordKey) & 0xFFFF)) &
            0xFFFF;
    }
    EXPECT_EQ(DecipherPassword(QString::fromLatin1(pairs), DatabasePasswordKey), QString("café"));
}
