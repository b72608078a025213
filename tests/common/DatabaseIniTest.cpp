#include "common/DatabaseIni.h"
#include "common/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

const QByteArray Header = "[dtmDatabase: TcxPropertiesStoreComponent]\r\n";

QByteArray readAll(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(DatabaseIni, QuotedValuesDecodeByVersion) {
    struct Case {
        const char *raw;
        int version;
        QString expected;
    } cases[] = {
        {R"("C:\\Velmora\\Db.mdb")", 2, R"(C:\Velmora\Db.mdb)"},
        {R"("line\nnext\ttab")", 2, "line\r\nnext\ttab"},
        {R"("a\qb")", 2, R"(a\b)"},
        {R"("end\")", 2, R"(end\)"},
        {R"("C:\Velmora\Db.mdb")", 0, R"(C:\Velmora\Db.mdb)"},
        {R"("one \ntwo")", 0, "one\r\ntwo"},
        {R"("x\\ny")", 0, R"(x\ny)"},
        {R"("x\ny\t")", 0, R"(x\ny\t)"},
        {R"("C:\\x\ny")", -1, R"(C:\\x\ny)"},
        {R"("007")", -1, "007"},
        {R"("")", 2, ""},
    };
    for (const Case &c : cases) {
        const QVariant value = DatabaseIni::decodeValue(c.raw, c.version);
        EXPECT_EQ(value.typeId(), QMetaType::QString) << c.raw;
        EXPECT_EQ(value.toString(), c.expected) << c.raw << " version " << c.version;
    }
}

TEST(DatabaseIni, UnquotedValuesAreNumbersWhenTheyReadAsNumbers) {
    struct Case {
        const char *raw;
        QVariant expected;
    } cases[] = {
        {"007", QVariant(qlonglong(7))},
        {"-12", QVariant(qlonglong(-12))},
        {"$1F", QVariant(qlonglong(31))},
        {"$ff", QVariant(qlonglong(255))},
        {"2.5", QVariant(2.5)},
        {"1e3", QVariant(1000.0)},
        {"12abc", QVariant(QString("12abc"))},
        {"$G1", QVariant(QString("$G1"))},
        {"C:\\x", QVariant(QString("C:\\x"))},
        {"", QVariant(QString(""))},
        {"nan", QVariant(QString("nan"))},
    };
    for (const Case &c : cases) {
        const QVariant value = DatabaseIni::decodeValue(c.raw, 2);
        EXPECT_EQ(value.typeId(), c.expected.typeId()) << c.raw;
        EXPECT_EQ(value, c.expected) << c.raw;
    }
}

TEST(DatabaseIni, TextAndIntegerViews) {
    const DatabaseIni ini = DatabaseIni::fromText("[Main]\r\nVersion=2\r\n" + Header +
                                                  "Password=0042\r\n"
                                                  "QuotedPassword=\"0042\"\r\n"
                                                  "LogActif=1\r\n"
                                                  "IdGenPacketSize=$1F\r\n"
                                                  "Ratio=2.5\r\n"
                                                  "DriverName=SQLServer\r\n");
    EXPECT_EQ(ini.text("PASSWORD"), "42");
    EXPECT_EQ(ini.text("quotedpassword"), "0042");
    EXPECT_EQ(ini.text("Ratio"), "2.5");
    EXPECT_EQ(ini.text("Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.integer("LogActif", 0), 1);
    EXPECT_EQ(ini.integer("IdGenPacketSize", 10), 31);
    EXPECT_EQ(ini.integer("QuotedPassword", 0), 42);
    EXPECT_EQ(ini.integer("Missing", 10), 10);
    EXPECT_THROW(ini.integer("DriverName", 0), ConversionError);
    EXPECT_TRUE(ini.contains("drivername"));
    EXPECT_FALSE(ini.contains("Version"));
}

TEST(DatabaseIni, SettingsComeOnlyFromTheStoreSection) {
    const DatabaseIni ini =
        DatabaseIni::fromText("[Other]\nLogDir=wrong\n" + Header + "LogDir=\".\\\\Log\"\n");
    EXPECT_EQ(ini.text("LogDir"), ".\\\\Log"); // Version absent: not decoded
    const DatabaseIni v0 = DatabaseIni::fromText("[Main]\nVersion=7\n" + Header + "LogDir=\"a \\nb\"\n");
    EXPECT_EQ(v0.text("LogDir"), "a\r\nb"); // read as 0 even before the file is normalised
}

TEST(DatabaseIni, OnlyAVersionOtherThanTwoOrZeroRewritesTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Database.ini");
    const QByteArray body = Header + "Database=\"C:\\\\Db.mdb\"\r\n; kept comment\r\n";
    struct Case {
        QByteArray main;
        bool rewritten;
        QString database;
    } cases[] = {
        {"[Main]\r\nVersion=2\r\n", false, "C:\\Db.mdb"},
        {"[Main]\r\nVersion=0\r\n", false, "C:\\\\Db.mdb"},
        {"[Main]\r\nOther=1\r\n", false, "C:\\\\Db.mdb"},
        {"", false, "C:\\\\Db.mdb"},
        {"[Main]\r\nVersion=1\r\n", true, "C:\\\\Db.mdb"},
        {"[Main]\r\nVersion=abc\r\n", true, "C:\\\\Db.mdb"},
    };
    for (const Case &c : cases) {
        const QByteArray original = c.main + body;
        writeAll(path, original);
        const DatabaseIni ini = DatabaseIni::read(path);
        EXPECT_EQ(ini.text("Database"), c.database) << c.main.constData();
        const QByteArray after = readAll(path);
        if (c.rewritten) {
            EXPECT_EQ(after, "[Main]\nVersion=0\n" + QByteArray(body).replace("\r\n", "\n"))
                << c.main.constData();
            // Written by the program, it is kept from other users: it holds the password.
            EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{});
        } else {
            EXPECT_EQ(after, original) << c.main.constData();
        }
    }
}

TEST(DatabaseIni, MissingFileHasNoValues) {
    QTemporaryDir dir;
    const DatabaseIni ini = DatabaseIni::read(dir.filePath("Database.ini"));
    EXPECT_FALSE(ini.contains("Database"));
    EXPECT_EQ(ini.integer("IdGenPacketSize", 10), 10);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Database.ini")));
}
