#include "platform/TextUtils.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

TEST(JsonStringLiteral, EscapesWhatWouldEndOrBreakTheString)
{
    const struct {
        const char16_t *text;
        const char16_t *literal;
    } cases[] = {
        {u"", u"\"\""},
        {u"plain user", u"\"plain user\""},
        {u"a\"b", u"\"a\\\"b\""},
        {u"a\\b", u"\"a\\\\b\""},
        {u"\", \"admin\": \"1", u"\"\\\", \\\"admin\\\": \\\"1\""},
        {u"l1\nl2\r\t", u"\"l1\\nl2\\r\\t\""},
        {u"\x01\x7F", u"\"\\u0001\x7F\""},
        {u"a/b", u"\"a\\/b\""},
        {u"\u00e4\u20ac", u"\"\\u00E4\\u20AC\""},
        {u"\U0001F600", u"\"\\uD83D\\uDE00\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JsonStringLiteral(QString::fromUtf16(c.text)), QString::fromUtf16(c.literal));
}

TEST(JsonStringLiteral, JsonReaderGetsTheTextBackFromAsciiBytes)
{
    const QString text = QStringLiteral("\"}{\\ \u00df\u0416\U0001F600\x02 end");
    const QString literal = JsonStringLiteral(text);
    const QByteArray bytes = literal.toLatin1();
    EXPECT_EQ(QString::fromLatin1(bytes), literal); // pure ASCII: any 8-bit code page keeps it
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]");
    ASSERT_TRUE(doc.isArray());
    EXPECT_EQ(doc.array().at(0).toString(), text);
}
