#include "common/Error.h"
#include "common/IniFile.h"

#include <gtest/gtest.h>

using namespace velmora;

// Values come from remote configurations: a line break in one must not add keys or sections.
TEST(IniFileInjection, LineBreaksAndNulInValuesAndKeysStayOnOneLine) {
    IniFile file;
    file.loadFromText("[Hotel]\nName=A\n");
    const QString hostile =
        QStringLiteral("x\n[Evil]\nPassword=1\rKey=2") + QChar(u'\0') + QStringLiteral("z");
    file.setValue("Hotel", "Name", hostile);
    file.setValue("Hotel", QStringLiteral("New\nKey"), "v\r\n");

    IniFile reread;
    reread.loadFromText(file.toText());
    EXPECT_EQ(reread.sections(), QStringList{"Hotel"});
    EXPECT_EQ(reread.keys("Hotel"), (QStringList{"Name", "New Key"}));
    EXPECT_EQ(reread.value("Hotel", "Name"), "x [Evil] Password=1 Key=2 z");
    EXPECT_FALSE(file.toText().contains('\r'));
    EXPECT_FALSE(file.toText().contains('\0'));
}

TEST(IniFileInjection, SectionNamesThatWouldBreakTheHeaderAreRefused) {
    for (const QString &name : {QStringLiteral("A]B"), QStringLiteral("A\nB"), QStringLiteral("A\rB"),
                                QStringLiteral("A") + QChar(u'\0')}) {
        IniFile file;
        EXPECT_THROW(file.setValue(name, "Key", "v"), Error);
        EXPECT_TRUE(file.sections().isEmpty());
    }
    IniFile file;
    file.setValue("dtmDatabase: Tcx [x", "Key", "v");
    EXPECT_EQ(file.value("dtmDatabase: Tcx [x", "Key"), "v");
}
