/*
 * Tests the readers that take typed values from XML node attributes. String reads never throw,
 * integer reads throw errors that name the field, and fourteen-digit compact date-times parse as
 * local time with calendar checks. fileNode builds one node holding every attribute the tests
 * read. raised returns the message of an exception of a chosen class, so the texts can be compared
 * directly.
 */
#include "server/Fx_DataCasting.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

QString S(const char *s) { return QString::fromUtf8(s); }

IXMLNodePtr fileNode()
{
    // The attributes hold a backslashed path, a non-numeric size, one past the int maximum, a
    // blank-led number, an empty value, a leap day, 29 February of a common year, and a date with
    // trailing letters.
    return LoadXMLNodeFromString(
        S("<file name=\"bin\\lib\\x.dll\" size=\"12x\" big=\"2147483648\" n=\" 42\" empty=\"\" "
          "leap=\"20120229235959\" noleap=\"20130229235959\" extra=\"20120101000000xyz\"/>"));
}

template <typename E, typename F>
QString raised(F f)
{
    try {
        f();
    } catch (const E &e) {
        return e.message();
    }
    // If f throws nothing, the marker text makes the comparison fail; an exception of another
    // class propagates and fails the test.
    return S("<no error of that class>");
}

} // namespace

TEST(DataCasting, StringReadsNeverFailAbsentIsEmpty)
{
    const IXMLNodePtr n = fileNode();
    EXPECT_EQ(GetStringAttribute(n, S("name")), S("bin\\lib\\x.dll"));
    EXPECT_EQ(GetStringAttribute(n, S("absent")), QString());
    EXPECT_EQ(GetStringAttribute(n, S("empty")), QString());
}

TEST(DataCasting, IntegerReadsNameTheFieldOnEveryFailure)
{
    const IXMLNodePtr n = fileNode();
    // Unlike TAttributes::GetInteger, this reader accepts a leading blank.
    EXPECT_EQ(GetIntegerAttribute(n, S("n")), 42);
    // absent reads as empty: the empty error, caught also as a type-cast error
    EXPECT_EQ(raised<EVariantIsEmptyError>([&] { GetIntegerAttribute(n, S("size_absent")); }),
              S("The value for field \"size_absent\" is empty."));
    EXPECT_EQ(raised<EVariantTypeCastError>([&] { GetIntegerAttribute(n, S("empty")); }),
              S("The value for field \"empty\" is empty."));
    EXPECT_EQ(raised<EVariantTypeCastError>([&] { GetIntegerAttribute(n, S("size")); }),
              S("Wrong value for field \"size\" : \"12x\""));
    EXPECT_EQ(raised<EVariantTypeCastError>([&] { GetIntegerAttribute(n, S("big")); }),
              S("Wrong value for field \"big\" : \"2147483648\""));
    EXPECT_EQ(WrongValueError(S("a"), S("b")).message(), S("Wrong value for field \"a\" : \"b\""));
}

TEST(DataCasting, CompactDateTimesAreLocalAndValidated)
{
    const IXMLNodePtr n = fileNode();
    EXPECT_EQ(GetDateTimeAttribute(n, S("leap")),
              QDateTime(QDate(2012, 2, 29), QTime(23, 59, 59), Qt::LocalTime));
    EXPECT_EQ(GetDateTimeAttribute(n, S("leap")).timeSpec(), Qt::LocalTime);
    // Characters after the fourteenth digit are ignored.
    EXPECT_EQ(GetDateTimeAttribute(n, S("extra")), QDateTime(QDate(2012, 1, 1), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(raised<Exception>([&] { GetDateTimeAttribute(n, S("noleap")); }),
              S("Wrong date: \"20130229235959\""));
    // Each input is too short, has a non-digit, sign, blank or separator, or gives month 13, hour
    // 24, minute 60 or year 0000, and each raises the same message quoting the input.
    for (const char *bad : {"", "201202292359", "2012022923595x", "20121301000000", "20120101240000",
                            "20120101006000", "00000101000000", "2012-1-1 0:0:0",
                            "2012022923595", "2012$C01000000", "201202 9235959", "20120-01000000", "+0120101000000"})
        EXPECT_EQ(raised<Exception>([&] { ParseCompactDateTime(S(bad)); }), S("Wrong date: \"") + S(bad) + u'"')
            << bad;
}

TEST(DataCasting, CompactDateTimeInADaylightSavingGapIsStillAValidTime)
{
    // 02:30 on 25 March 2012 does not exist on a Central European clock.
    const QByteArray previous = qgetenv("TZ");
    const bool hadTZ = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3"); // Central European rules, no tz database needed
    tzset();
    // In the gap, 02:30 still gives a valid local time, and in UTC it is 01:30, the same instant
    // as 03:30 local.
    const QDateTime gap = ParseCompactDateTime(S("20120325023000"));
    const QDateTime gapUTC = gap.toUTC();
    const QDateTime afterUTC = ParseCompactDateTime(S("20120325033000")).toUTC();
    // TZ is restored before the checks run, so later tests keep the original zone even if a check
    // fails.
    hadTZ ? qputenv("TZ", previous) : qunsetenv("TZ");
    tzset();
    EXPECT_TRUE(gap.isValid());
    EXPECT_EQ(gap.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(gapUTC, QDateTime(QDate(2012, 3, 25), QTime(1, 30), Qt::UTC));
    EXPECT_EQ(afterUTC, gapUTC);
}

TEST(DataCasting, ReplaceCharAndBackslashToSlash)
{
    EXPECT_EQ(BackslashToSlash(S("bin\\lib\\x.dll")), S("bin/lib/x.dll"));
    EXPECT_EQ(ReplaceChar(S("a-b-c"), u'-', u'.'), S("a.b.c"));
    // A character that does not occur leaves the string unchanged.
    EXPECT_EQ(ReplaceChar(S("abc"), u'x', u'y'), S("abc"));
}
