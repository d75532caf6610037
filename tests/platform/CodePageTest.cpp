#include "platform/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(StringToAnsi(AnsiToString(all)), all);
}

TEST(CodePage, MapsTheWindowsRange)
{
    EXPECT_EQ(AnsiToString(QByteArray("\x80\x9f\xe9", 3)), QStringLiteral(u"\u20ac\u0178\u00e9"));
    EXPECT_EQ(StringToAnsi(QStringLiteral(u"\u20ac\u4e2d")), QByteArray("\x80?"));
}
