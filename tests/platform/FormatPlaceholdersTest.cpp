#include "platform/FormatPlaceholders.h"

#include <gtest/gtest.h>

TEST(FormatPlaceholders, Table)
{
    const struct {
        QString templ;
        QStringList args;
        QString expected;
    } cases[] = {
        {QStringLiteral("{0}{0}"), {QStringLiteral("x")}, QStringLiteral("xx")},
        {QStringLiteral("{0}{0}"), {QString()}, QString()},
        {QStringLiteral("a{{0}}b"), {QStringLiteral("x")}, QStringLiteral("a{0}b")},
        {QStringLiteral("{0} {1}"), {QStringLiteral("x")}, QStringLiteral("x {1}")},
        // Later numbers scan the whole result again, inserted text included.
        {QStringLiteral("{0}|{1}"), {QStringLiteral("{1}"), QStringLiteral("y")}, QStringLiteral("y|y")},
        {QStringLiteral("<{0}>"), {QStringLiteral("{0}")}, QStringLiteral("<{0}>")},
        {QStringLiteral("{{}}"), {}, QStringLiteral("{}")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatPlaceholders(c.templ, c.args), c.expected) << c.templ.toStdString();
}
