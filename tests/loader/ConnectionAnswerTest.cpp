/*
 * Tests the helpers for a connection-settings answer. They load raw answer bytes into a
 * TAttributes, check it for a server-sent EXCEPTION entry or a required update key, and build the
 * private index URL from two of its attributes.
 */
#include "errors/SmartException.h"
#include "loader/ConnectionAnswer.h"

#include <gtest/gtest.h>

using Attributes::TAttributes;

TEST(ConnectionAnswer, AnswerReplacesTheSettingsTrimmedAndDecodedAsAnsi)
{
    TAttributes settings(QStringLiteral("old=1"));
    // The input mixes CRLF, a lone CR and LF line ends and pads keys and values with spaces and a
    // tab. The expected lines show the earlier "old=1" replaced, each key and value trimmed, byte
    // 0xE9 read as é, and an empty value kept.
    loadConnectionSettings(settings, QByteArray(" update_url = http://u/?a=b \r\ncity=Cr\xe9teil\rempty=\n\tlast=x"));
    EXPECT_EQ(settings.Lines(), (QStringList{QStringLiteral("update_url=http://u/?a=b"), QStringLiteral("city=Cr\u00e9teil"),
                                             QStringLiteral("empty="), QStringLiteral("last=x")}));
}

TEST(ConnectionAnswer, ExceptionKeyComesFirstThenTheUpdateKeyIsRequired)
{
    const QString url = QStringLiteral("http://cfg:80/config?entry=demo");
    // EXCEPTION is checked before the update key, so its message wins even though update_url is
    // present. The message is everything after the first '=', including the later " = ".
    TAttributes settings(QStringLiteral("update_url=x\r\nEXCEPTION=Account type closed = for now"));
    try {
        checkConnectionSettings(settings, QStringLiteral("update_url"), url);
        ADD_FAILURE() << "no error";
    } catch (const EInformationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Account type closed = for now"));
    }

    settings.SetText(QStringLiteral("server=trade:443"));
    try {
        checkConnectionSettings(settings, QStringLiteral("update_url"), url);
        ADD_FAILURE() << "no error";
    } catch (const EInformationException &) {
        ADD_FAILURE() << "wrong class";
    } catch (const Exception &e) {
        // The generic error puts the URL and then every settings line, each followed by CRLF.
        EXPECT_EQ(e.message(), QStringLiteral("Bad connection settings:\r\nhttp://cfg:80/config?entry=demo\r\nserver=trade:443\r\n"));
    }
    // The required key is found regardless of letter case, so "Update_URL" satisfies "update_url".
    settings.SetValues(QStringLiteral("Update_URL"), QStringLiteral("u"));
    EXPECT_NO_THROW(checkConnectionSettings(settings, QStringLiteral("update_url"), url));
}

TEST(ConnectionAnswer, PrivateIndexUrlOnlyWithAResourcePath)
{
    TAttributes settings(QStringLiteral("private_resource_path=\r\ntarvo_private_update_url=http://p/"));
    // An empty resource path gives an empty URL even though the update URL is set.
    EXPECT_EQ(privateIndexURL(settings), QString());
    settings.SetValues(QStringLiteral("private_resource_path"), QStringLiteral("gold"));
    EXPECT_EQ(privateIndexURL(settings), QStringLiteral("http://p/gold/"));
    // An empty value makes the attribute count as absent, so building the URL throws the lookup
    // error.
    settings.SetValues(QStringLiteral("tarvo_private_update_url"), QString());
    try {
        privateIndexURL(settings);
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("TAttributes: No such attribute: tarvo_private_update_url"));
    }
}
