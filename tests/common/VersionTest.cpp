#include "common/Version.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(VersionText, FlagsChooseTheDefaultFormat) {
    struct Case {
        quint16 major, minor, revision;
        bool withVersion, withRevision;
        const char *format;
        const char *expected;
    } cases[] = {
        {10, 0, 12, true, true, "", "10.00 (Revision 12)"},
        {2, 5, 3, true, true, "", "02.05 (Revision 3)"},
        {2, 5, 3, true, false, "", "02.05"},
        {2, 5, 3, false, true, "", "Revision 3"},
        {2, 5, 3, false, false, "", ""},
        {2, 5, 3, true, true, "%.2u.%.2u.%u", "02.05.3"},
        {123, 4, 56789, true, true, "%.2u.%.2u.%u", "123.04.56789"},
        {2, 5, 3, false, true, "r%d", "r3"},
        {2, 5, 3, true, true, "v%u %% %s", "v2 % %s"},
        {2, 5, 3, false, false, "%u", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatVersionText(c.major, c.minor, c.revision, c.withVersion, c.withRevision, c.format),
                  c.expected)
            << c.format;
}

TEST(VersionText, ReadsTheCompiledVersionForTheProgramOnly) {
    quint16 major = 99, minor = 99, revision = 99;
    ASSERT_TRUE(ReadFileVersion({}, major, minor, revision));
    EXPECT_EQ(major, VELMORA_VERSION_MAJOR);
    EXPECT_EQ(minor, VELMORA_VERSION_MINOR);
    EXPECT_EQ(revision, VELMORA_VERSION_REVISION);
    EXPECT_EQ(GetVersionText(), formatVersionText(major, minor, revision, true, true));
    EXPECT_TRUE(ReadFileVersion("/proc/self/exe", major, minor, revision));

    quint16 untouched = 7;
    EXPECT_FALSE(ReadFileVersion("/bin/sh", untouched, untouched, untouched));
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(GetVersionText("/bin/sh"), "");
}
