#include "platform/TextDecoding.h"

#include <gtest/gtest.h>

TEST(TextDecoding, MarkPicksEncodingAndOnlyTheFirstIsDropped)
{
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"\xEF\xBB\xBFz\xC3\xA9", QStringLiteral("z\u00e9")},
        {"\xEF\xBB\xBF\xEF\xBB\xBFz", QStringLiteral("\uFEFFz")},
        {QByteArray("\xFF\xFE\xFF\xFEz\0", 6), QStringLiteral("\uFEFFz")},
        {QByteArray("\xFE\xFF\xFE\xFF\0z", 6), QStringLiteral("\uFEFFz")},
        {"\xEF\xBB", QStringLiteral("\u00EF\u00BB")}, // half a mark: the 8-bit code page
        {"z\x80", QStringLiteral("z\u20AC")},
        {QByteArray(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeByByteOrderMark(c.bytes), c.text) << c.bytes.toHex().constData();
}

TEST(TextDecoding, UnicodeKeepsALeadingZeroWidthNoBreakSpace)
{
    EXPECT_EQ(DecodeUnicode("\xEF\xBB\xBFz", QStringConverter::Utf8), QStringLiteral("\uFEFFz"));
    EXPECT_EQ(DecodeUnicode(QByteArrayView("\xFF\xFEz\0", 4), QStringConverter::Utf16LE), QStringLiteral("\uFEFFz"));
    EXPECT_EQ(DecodeUnicode("z\xFF", QStringConverter::Utf8), QStringLiteral("z\uFFFD"));
}
