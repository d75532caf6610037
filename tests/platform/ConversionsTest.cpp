#include "platform/Conversions.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

TEST(StrToInt, AcceptsDecimalHexAndSign)
{
    const struct {
        const char16_t *text;
        int value;
    } cases[] = {
        {u"0", 0},           {u"42", 42},         {u"-17", -17},       {u"+5", 5},
        {u"  7", 7},         {u"$FF", 255},       {u"0x10", 16},       {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},         {u"$FFFFFFFF", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StrToInt(QString::fromUtf16(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

TEST(StrToInt, RejectsNonNumbersWithPlatformMessage)
{
    for (const char16_t *text : {u"", u"12x", u"x", u"2147483648", u"-", u"$", u"1 ", u"$1FFFFFFFF"}) {
        try {
            StrToInt(QString::fromUtf16(text));
            ADD_FAILURE() << "accepted " << QString::fromUtf16(text).toStdString();
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf16(text)));
        }
    }
}

TEST(DecimalToInt, AcceptsOnlyAnOptionalMinusAndDigits)
{
    EXPECT_EQ(DecimalToInt(QStringLiteral("8080")), 8080);
    EXPECT_EQ(DecimalToInt(QStringLiteral("-12")), -12);
    EXPECT_EQ(DecimalToInt(QStringLiteral("007")), 7);
    for (const char16_t *text : {u"", u"-", u"+5", u" 7", u"7 ", u"$FF", u"0x10", u"1e3", u"2147483648", u"\u0661"}) {
        try {
            DecimalToInt(QString::fromUtf16(text));
            ADD_FAILURE() << "accepted " << QString::fromUtf16(text).toStdString();
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf16(text)));
        }
    }
}

TEST(StrToBool, TextsAndNumbers)
{
    EXPECT_TRUE(StrToBool(QStringLiteral("TRUE")));
    EXPECT_FALSE(StrToBool(QStringLiteral("false")));
    EXPECT_FALSE(StrToBool(QStringLiteral("0")));
    EXPECT_TRUE(StrToBool(QStringLiteral("-3")));
    try {
        StrToBool(QStringLiteral("yes"));
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'yes' is not a valid boolean value"));
    }
}

TEST(VariantTextToBool, EmptyTextIsATypeCastError)
{
    try {
        VariantTextToBool(QString());
        FAIL();
    } catch (const EVariantTypeCastError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Could not convert variant of type (UnicodeString) into type (Boolean)"));
    }
}

TEST(StrToFloat, UsesTheGivenSeparator)
{
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1,5"), u','), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("-2.25"), u'.'), -2.25);
    EXPECT_THROW(StrToFloat(QStringLiteral("1.5"), u','), EConvertError);
    EXPECT_THROW(StrToFloat(QStringLiteral("abc"), u'.'), EConvertError);
}

TEST(Exceptions, WhatFollowsTheMessage)
{
    Exception e(QStringLiteral("first"));
    e.setMessage(QStringLiteral("second \u00e9"));
    EXPECT_STREQ(e.what(), "second \xc3\xa9");
    EXPECT_EQ(EListError(QString()).className(), QStringLiteral("EListError"));
}
