#include "platform/Conversions.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <limits>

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

TEST(DecimalToInt, OnlyMinusAndDigitsWithinRange)
{
    const struct {
        const char16_t *text;
        bool valid;
        qint64 value;
    } cases[] = {
        {u"0", true, 0},
        {u"80", true, 80},
        {u"-17", true, -17},
        {u"-0", true, 0},
        {u"007", true, 7},
        {u"2147483647", true, 2147483647},
        {u"-2147483648", true, -2147483648LL},
        {u"2147483648", false, 0},
        {u"-2147483649", false, 0},
        {u"99999999999999999999", false, 0},
        {u"", false, 0},
        {u"-", false, 0},
        {u"+80", false, 0},
        {u" 80", false, 0},
        {u"80 ", false, 0},
        {u"$50", false, 0},
        {u"0x50", false, 0},
        {u"1e3", false, 0},
        {u"1,000", false, 0},
        {u"1.0", false, 0},
        {u"--1", false, 0},
        {u"\u0661", false, 0}, // ARABIC-INDIC DIGIT ONE is a digit, not a decimal digit here
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        int value = 12345;
        EXPECT_EQ(TryDecimalToInt(text, value), c.valid);
        EXPECT_EQ(value, c.valid ? int(c.value) : 12345) << "a failed conversion leaves the value alone";
        if (c.valid) {
            EXPECT_EQ(DecimalToInt(text), c.value);
        } else {
            try {
                DecimalToInt(text);
                ADD_FAILURE() << "accepted";
            } catch (const EConvertError &e) {
                EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
            }
        }
    }
}

TEST(DecimalToInt, SixtyFourBitRange)
{
    qint64 value = 0;
    EXPECT_TRUE(TryDecimalToInt64(u"9223372036854775807", value));
    EXPECT_EQ(value, std::numeric_limits<qint64>::max());
    EXPECT_TRUE(TryDecimalToInt64(u"-9223372036854775808", value));
    EXPECT_EQ(value, std::numeric_limits<qint64>::min());
    EXPECT_FALSE(TryDecimalToInt64(u"9223372036854775808", value));
    EXPECT_FALSE(TryDecimalToInt64(u"-9223372036854775809", value));
    EXPECT_FALSE(TryDecimalToInt64(u"18446744073709551616", value));
}

TEST(StrToFloat, UsesTheGivenSeparator)
{
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1,5"), u','), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("-2.25"), u'.'), -2.25);
    EXPECT_THROW(StrToFloat(QStringLiteral("1.5"), u','), EConvertError);
    EXPECT_THROW(StrToFloat(QStringLiteral("abc"), u'.'), EConvertError);
}

TEST(StrToFloat, RefusesThousandsSeparators)
{
    for (const char16_t *text : {u"1,234", u"1,234.5", u"12,34"})
        EXPECT_THROW(StrToFloat(QString::fromUtf16(text), u'.'), EConvertError) << QString::fromUtf16(text).toStdString();
    EXPECT_THROW(StrToFloat(QStringLiteral("1.234,5"), u','), EConvertError);
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1234.5"), u'.'), 1234.5);
}

TEST(Exceptions, WhatFollowsTheMessage)
{
    Exception e(QStringLiteral("first"));
    e.setMessage(QStringLiteral("second \u00e9"));
    EXPECT_STREQ(e.what(), "second \xc3\xa9");
    EXPECT_EQ(EListError(QString()).className(), QStringLiteral("EListError"));
}
