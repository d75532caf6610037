/*
 * Tests how TAttributes reads and writes name=value lines. Normalize trims the text and writes
 * CRLF line ends, name lookups ignore case and take the first matching line, and the typed getters
 * throw EConvertError with fixed texts. SetValues rewrites, appends or removes lines. Each test
 * builds its own object from a literal text.
 */
#include "platform/Exceptions.h"
#include "xml/Attributes.h"

#include <gtest/gtest.h>

using Attributes::TAttributes;

TEST(TAttributes, NormalizeTrimsNamesAndValuesAndKeepsFurtherEquals)
{
    // Normalize strips the blanks and tab around the first equals sign and the \x01 bytes around
    // y, but the line with no equals sign keeps its trailing blank.
    TAttributes a(QStringLiteral("  update_url \t=  x=1 \r\nno equals here \nb=\x01y\x01"));
    a.Normalize();
    EXPECT_EQ(a.Text(), QStringLiteral("update_url=x=1\r\nno equals here \r\nb=y\r\n"));
    // Only the first equals sign splits name from value, so the value keeps its own x=1.
    EXPECT_EQ(a.GetString(QStringLiteral("update_url")), QStringLiteral("x=1"));
}

TEST(TAttributes, NamesIgnoreCaseFirstLineWinsLinesWithoutEqualsAreNeverFound)
{
    TAttributes a(QStringLiteral("Key=first\nkey=second\nlonely\nempty="));
    EXPECT_TRUE(a.Contains(QStringLiteral("KEY")));
    EXPECT_EQ(a.GetString(QStringLiteral("kEy")), QStringLiteral("first"));
    EXPECT_FALSE(a.Contains(QStringLiteral("lonely")));
    // A name with nothing after the equals sign exists and reads as an empty string, while a line
    // with no equals sign throws.
    EXPECT_EQ(a.GetString(QStringLiteral("empty")), QString());
    try {
        a.GetString(QStringLiteral("lonely"));
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("TAttributes: No such attribute: lonely"));
    }
}

TEST(TAttributes, TypedGetters)
{
    TAttributes a(QStringLiteral("n=42\nbad=4x\ny=YES\nn2=No\nother=maybe\nf=1.5"));
    EXPECT_EQ(a.GetInteger(QStringLiteral("n")), 42);
    // A trailing non-digit fails the whole value rather than yielding 4.
    EXPECT_THROW(a.GetInteger(QStringLiteral("bad")), EConvertError);
    EXPECT_DOUBLE_EQ(a.GetFloat(QStringLiteral("f")), 1.5);
    EXPECT_TRUE(a.GetBoolean(QStringLiteral("y"), QStringLiteral("yes"), QStringLiteral("no")));
    EXPECT_FALSE(a.GetBoolean(QStringLiteral("n2"), QStringLiteral("yes"), QStringLiteral("no")));
    // When the value matches both spellings, the true spelling wins.
    EXPECT_TRUE(a.GetBoolean(QStringLiteral("n2"), QStringLiteral("no"), QStringLiteral("no")));
    try {
        a.GetBoolean(QStringLiteral("other"), QStringLiteral("yes"), QStringLiteral("no"));
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("TAttributes: Can not convert attribute \"other = maybe\" to Boolean."));
    }
}

TEST(TAttributes, GetIntegerIsDecimalOnly)
{
    TAttributes a(QStringLiteral("neg=-3\nhex=0x10\ndollar=$10\nplus=+5\nblank= 42\nexp=1e3\nbig=2147483648"));
    EXPECT_EQ(a.GetInteger(QStringLiteral("neg")), -3);
    // Only an optional minus and decimal digits within int range pass; 2147483648 is one past the
    // int maximum.
    for (const char *name : {"hex", "dollar", "plus", "blank", "exp", "big"}) {
        try {
            a.GetInteger(QString::fromLatin1(name));
            ADD_FAILURE() << name << " accepted";
        } catch (const EConvertError &e) {
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("' is not a valid integer value"))) << name;
        }
    }
}

TEST(TAttributes, SetValuesRewritesAppendsAndRemoves)
{
    TAttributes a(QStringLiteral("a=1\nb=2"));
    a.SetValues(QStringLiteral("A"), QStringLiteral("9"));
    a.SetValues(QStringLiteral("c"), QStringLiteral("3"));
    // An empty value deletes the b line, and the a line takes the case of the name passed, A.
    a.SetValues(QStringLiteral("b"), QString());
    EXPECT_EQ(a.Text(), QStringLiteral("A=9\r\nc=3\r\n"));
    // Two lines remain, so index 5 is out of range.
    EXPECT_THROW(a.Delete(5), EListError);
}
