#include "localization/StringValues.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(StringValuesTest, LookupIgnoresCaseAndFindsNewestDuplicate)
{
    TStringValues values;
    values.Add(S("Title"), S("old"));
    values.Add(S("Other"), S("o"));
    values.Add(S("TITLE"), S("new"));
    EXPECT_EQ(values.Count(), 3);
    ASSERT_NE(values.GetItem(S("title")), nullptr);
    EXPECT_EQ(values.GetItem(S("title"))->Value(), S("new"));
    EXPECT_EQ(values.GetItem(S("missing")), nullptr);
    values.Add(S("STRASSE"), S("s"));
    EXPECT_EQ(values.GetItem(S("straße")), nullptr);
    values.Delete(3);

    values.Delete(2); // the older duplicate is found again
    EXPECT_EQ(values.GetItem(S("title"))->Value(), S("old"));
    EXPECT_THROW(values.Delete(5), EListError);
    EXPECT_THROW(values.Items(-1), EListError);

    values.SetText({S("a=b=c"), S("plain")});
    EXPECT_EQ(values.Count(), 2);
    EXPECT_EQ(values.GetItem(S("A"))->Value(), S("b=c"));
    EXPECT_EQ(values.Items(1)->ID(), S("plain"));
    values.Clear();
    EXPECT_EQ(values.GetItem(S("a")), nullptr);
}

} // namespace
