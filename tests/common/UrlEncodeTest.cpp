#include "common/UrlEncode.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(UrlEncode, EncodesEveryByteButTheSafeOnes) {
    struct Case {
        QByteArray bytes;
        const char *expected;
    } cases[] = {
        {"a b~c", "a%20b%7Ec"},
        {"Hôtel du Lac", "H%C3%B4tel%20du%20Lac"},
        {"AZaz09!$'()*-./_@", "AZaz09!$'()*-./_@"},
        {"a&b=c+d?e#f%g", "a%26b%3Dc%2Bd%3Fe%23f%25g"},
        {QByteArray("ab\0cd", 5), "ab"},
        {"\x01\xFF", "%01%FF"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(URLEncode(c.bytes), c.expected) << c.bytes.toStdString();
    EXPECT_EQ(URLEncode(QString("Hôtel du Lac")), "H%C3%B4tel%20du%20Lac");
}
