#include "common/PasswordCipher.h"

#include <gtest/gtest.h>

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

TEST(PasswordCipher, RoundTripsTextsWithBothKeys) {
    for (quint16 key : {DatabasePasswordKey, ChannelPasswordKey, quint16(0), quint16(0xFFFF)}) {
        for (const QString &plain : {QString(), QString("a"), QString("s3cr3t!"), QString("Hôtel €uro"),
                                     QString("with space and \\ backslash")}) {
            const QString cipher = EncipherPassword(plain, key);
            EXPECT_EQ(cipher.size(), plain.toUtf8().size() * 2);
            EXPECT_EQ(cipher, cipher.toUpper());
            EXPECT_EQ(DecipherPassword(cipher, key), plain) << key;
        }
    }
}

TEST(PasswordCipher, MatchesTheRunningKeyArithmetic) {
    const QByteArray plain = "Velmora-2009";
    const QString cipher = EncipherPassword(QString::fromLatin1(plain), DatabasePasswordKey);
    EXPECT_EQ(referenceDecipher(cipher.toLatin1(), DatabasePasswordKey), plain);
    // A different key gives a different text.
    EXPECT_NE(cipher, EncipherPassword(QString::fromLatin1(plain), ChannelPasswordKey));
}

TEST(PasswordCipher, OddLastDigitIsIgnoredAndLetterCaseDoesNotMatter) {
    const QString cipher = EncipherPassword("secret", ChannelPasswordKey);
    EXPECT_EQ(DecipherPassword(cipher + "F", ChannelPasswordKey), "secret");
    EXPECT_EQ(DecipherPassword(cipher.toLower(), ChannelPasswordKey), "secret");
    EXPECT_EQ(DecipherPassword("", ChannelPasswordKey), "");
    EXPECT_EQ(DecipherPassword("7", ChannelPasswordKey), "");
}

TEST(PasswordCipher, NonHexadecimalPairCountsAsZeroForTextAndKey) {
    const QString cipher = EncipherPassword("abcd", DatabasePasswordKey);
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
