#include "common/IniFile.h"
#include "common/DateTime.h"
#include "common/Error.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmora;

namespace {

IniFile fromText(const QByteArray &text) {
    IniFile file;
    file.loadFromText(text);
    return file;
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(IniFile, ReadsFilesWrittenOnWindows) {
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"CRLF", "[Hotel]\r\nName=Hôtel du Lac\r\nPath=C:\\Velmora\\Db.mdb\r\n"},
        {"UTF-8 BOM", "\xEF\xBB\xBF[Hotel]\nName=Hôtel du Lac\nPath=C:\\Velmora\\Db.mdb"},
        {"Windows-1252", "[Hotel]\r\nName=H\xF4tel du Lac\r\nPath=C:\\Velmora\\Db.mdb\r\n"},
        {"UTF-16", QByteArray("\xFF\xFE") +
                       [] {
                           const QString text =
                               "[Hotel]\r\nName=Hôtel du Lac\r\nPath=C:\\Velmora\\Db.mdb\r\n";
                           return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
                       }()},
    };
    for (const Case &c : cases) {
        const IniFile file = fromText(c.bytes);
        EXPECT_EQ(file.value("Hotel", "Name"), QString("Hôtel du Lac")) << c.name;
        EXPECT_EQ(file.value("Hotel", "Path"), QString("C:\\Velmora\\Db.mdb")) << c.name;
        EXPECT_EQ(file.keys("Hotel"), QStringList({"Name", "Path"})) << c.name;
    }
    // Windows-1252 letters outside Latin-1.
    EXPECT_EQ(fromText("[A]\nPrice=10 \x80\n").value("A", "Price"), QString("10 €"));
}

TEST(IniFile, SectionsAndKeysIgnoreLetterCaseAndBlanks) {
    IniFile file =
        fromText("[Form]\n  edtValue_Text =  12 \n[dtmDatabase: TcxPropertiesStoreComponent]\nLogDir=x\n");
    EXPECT_EQ(file.value("FORM", "EDTVALUE_TEXT"), "12");
    EXPECT_TRUE(file.contains("form", "edtvalue_text"));
    EXPECT_TRUE(file.hasSection("DTMDATABASE: TCXPROPERTIESSTORECOMPONENT"));
    EXPECT_FALSE(file.contains("Form", "LogDir"));
    EXPECT_EQ(file.value("Form", "Missing", "default"), "default");
    file.setValue("FORM", "EdtValue_Text", "13");
    EXPECT_EQ(file.keys("Form"), QStringList{"edtValue_Text"});
    EXPECT_EQ(file.sections(), QStringList({"Form", "dtmDatabase: TcxPropertiesStoreComponent"}));
}

TEST(IniFile, SavingKeepsOrderCommentsAndForeignLines) {
    const QByteArray original = "; written by hand\n"
                                "[B]\n"
                                "Second=2\n"
                                "; about First\n"
                                "First=1\n"
                                "not a key line\n"
                                "\n"
                                "[A]\n"
                                "Key = spaced \n";
    IniFile file = fromText(original);
    EXPECT_EQ(file.toText(), original);

    file.setValue("b", "first", "one");
    file.setValue("B", "Third", "3");
    file.setValue("C", "New", "x");
    file.removeKey("A", "key");
    EXPECT_EQ(file.toText(), "; written by hand\n"
                             "[B]\n"
                             "Second=2\n"
                             "; about First\n"
                             "First=one\n"
                             "Third=3\n"
                             "not a key line\n"
                             "\n"
                             "[A]\n"
                             "[C]\n"
                             "New=x\n");
}

TEST(IniFile, SaveWritesUtf8WithLineFeedsAndReloads) {
    QTemporaryDir dir;
    const QString path = dir.filePath("VelmoraTarvix.ini");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Hotel]\r\nName=H\xF4tel\r\n");
    }
    IniFile file(path);
    ASSERT_TRUE(file.load());
    file.setValue("Hotel", "City", "Genève");
    file.save();
    EXPECT_EQ(readAll(path), QByteArray("[Hotel]\nName=Hôtel\nCity=Genève\n"));

    IniFile again(path);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.value("hotel", "city"), QString("Genève"));
}

TEST(IniFile, MissingFileLoadsEmptyAndUnwritableFolderRaises) {
    QTemporaryDir dir;
    IniFile file(dir.filePath("absent.ini"));
    EXPECT_FALSE(file.load());
    EXPECT_TRUE(file.sections().isEmpty());

    file.setPath(dir.filePath("no/such/folder/file.ini"));
    file.setValue("A", "B", "C");
    EXPECT_THROW(file.save(), Error);
}

TEST(IniFile, SecretFileIsPrivateToItsOwner) {
    QTemporaryDir dir;
    const QString existing = dir.filePath("existing.ini");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    for (const QString &path : {dir.filePath("new.ini"), existing}) {
        IniFile file(path);
        file.setSecret(true);
        file.setValue("Database", "Password", "0A1B");
        file.save();
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path.toStdString();
    }
}

TEST(SettingsSection, TypedValuesAsTheWindowsStoresWroteThem) {
    IniFile file;
    SettingsSection form(file, "Form");
    form.writeInteger("edtDays_Value", -15);
    form.writeBool("cbxAvailPro_Checked", true);
    form.writeBool("cbxChamonix_Checked", false);
    form.writeDateTime("dtpStart_DateTime", QDateTime(QDate(2009, 7, 14), QTime(12, 0)));
    form.writeString("edtText_Text", "  padded  ");
    EXPECT_EQ(file.value("Form", "edtDays_Value"), "-15");
    EXPECT_EQ(file.value("Form", "cbxAvailPro_Checked"), "True");
    EXPECT_EQ(file.value("Form", "cbxChamonix_Checked"), "False");
    EXPECT_EQ(file.value("Form", "dtpStart_DateTime"), "40008.5");

    EXPECT_EQ(form.readInteger("edtDays_Value"), -15);
    EXPECT_TRUE(form.readBool("cbxAvailPro_Checked"));
    EXPECT_FALSE(form.readBool("cbxChamonix_Checked", true));
    EXPECT_EQ(form.readDateTime("dtpStart_DateTime"), QDateTime(QDate(2009, 7, 14), QTime(12, 0)));
    EXPECT_EQ(form.readString("edtText_Text"), "  padded  ");
}

TEST(SettingsSection, ReadsTheOtherFormsOfValues) {
    IniFile file =
        fromText("[F]\nA=1\nB=0\nC=true\nD=FALSE\nE=maybe\nF=$1F\nG=12x\nH=40008,25\nI=\"quoted\"\n");
    SettingsSection f(file, "F");
    EXPECT_TRUE(f.readBool("A"));
    EXPECT_FALSE(f.readBool("B", true));
    EXPECT_TRUE(f.readBool("C"));
    EXPECT_FALSE(f.readBool("D", true));
    EXPECT_TRUE(f.readBool("E", true));
    EXPECT_EQ(f.readInteger("F"), 31);
    EXPECT_EQ(f.readInteger("G", 7), 7);
    EXPECT_EQ(f.readInteger("Missing", 9), 9);
    EXPECT_EQ(f.readDateTime("H"), QDateTime(QDate(2009, 7, 14), QTime(6, 0)));
    EXPECT_EQ(f.readString("I"), "quoted");
    EXPECT_EQ(f.readString("Missing", "none"), "none");
}

TEST(SettingsSection, ListsLiveInTheirOwnSectionAndAreRewrittenWhole) {
    IniFile file =
        fromText("[Form]\nA=1\n\n[Form.edtStartingTimes_Items]\nCount=3\nItem0=08:00\nItem1=12:00\n"
                 "Item2=18:00\n\n[Other]\nB=2\n");
    SettingsSection form(file, "Form");
    EXPECT_EQ(form.readList("edtStartingTimes_Items"), QStringList({"08:00", "12:00", "18:00"}));

    form.writeList("edtStartingTimes_Items", {"09:30"});
    EXPECT_EQ(file.toText(), "[Form]\nA=1\n\n[Form.edtStartingTimes_Items]\nCount=1\nItem0=09:30\n\n"
                             "[Other]\nB=2\n");

    form.writeList("edtStartingTimes_Items", {});
    EXPECT_FALSE(file.hasSection("Form.edtStartingTimes_Items"));
    EXPECT_TRUE(form.readList("edtStartingTimes_Items").isEmpty());
}

// A count from a damaged or hostile file is bounded: no list of the settings holds more than one
// item per minute of the day, 1,440.
TEST(SettingsSection, ListCountsAreCapped) {
    const struct {
        const char *count;
        int items;
    } cases[] = {
        {"3", 3},
        {"0", 0},
        {"-5", 0},
        {"1440", 1440},
        {"1441", 1440},
        {"2000000000", 1440},
        {"2147483647", 1440},
        {"99999999999", 0}, // past an int: not a number, the default
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        IniFile file = fromText(QByteArray("[Form.edtStartingTimes_Items]\nCount=") + c.count +
                                "\nItem0=08:00\nItem1=12:00\nItem2=18:00\n");
        const QStringList items = SettingsSection(file, "Form").readList("edtStartingTimes_Items");
        EXPECT_EQ(items.size(), c.items);
        if (c.items >= 3) {
            EXPECT_EQ(items.mid(0, 3), QStringList({"08:00", "12:00", "18:00"}));
            EXPECT_EQ(items.last(), c.items > 3 ? QString() : QStringLiteral("18:00"));
        }
    }
}
