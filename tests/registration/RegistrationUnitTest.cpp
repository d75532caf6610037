/*
 * Checks the registration unit's request builders and answer readers without a network. Each
 * reader gets an answer object parsed from literal JSON by answer(). The tests then check what the
 * reader fills in, returns or throws: EConvertError for a malformed error, ERegistrationAnswer for
 * a missing result or text that is not an object. Output objects are reused across calls within a
 * test, so later checks also show which members a call overwrites or clears.
 */
#include "registration/RegistrationUnit.h"
#include "tests/errors/PrintQString.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// QJsonDocument::fromJson gives a null document for invalid text, and object() on that is empty,
// so a broken literal reaches the readers as an answer with neither "result" nor "error".
QJsonObject answer(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(RequestTextTest, FieldsAndRegistrateByteForByte)
{
    // The texts are compared byte for byte, so spacing is part of the contract. The fields text is
    // inserted verbatim after the brace: an empty QString gives {}, and " \"a\":\"1\"" gives {
    // "a":"1"}.
    EXPECT_EQ(FieldsRequestText(QString(), QStringLiteral("P1"), QStringLiteral("en_US")).toUtf8(),
              QByteArray(R"({"jsonrpc": "2.0", "method": "fields", "params": {"fields": {},)"
                         R"("providerId": "P1", "language":"en_US"}, "id":"1"})"));
    EXPECT_EQ(FieldsRequestText(QStringLiteral(" \"a\":\"1\", \"b\":null"), QStringLiteral("P1"),
                                QStringLiteral("de_DE")).toUtf8(),
              QByteArray(R"({"jsonrpc": "2.0", "method": "fields", "params": {"fields": { "a":"1", "b":null},)"
                         R"("providerId": "P1", "language":"de_DE"}, "id":"1"})"));
    // The registrate request takes no language argument and carries no "language" member.
    EXPECT_EQ(RegistrateRequestText(QStringLiteral(" \"a\":\"1\""), QStringLiteral("P1")).toUtf8(),
              QByteArray(R"({"jsonrpc": "2.0", "method": "registrate", "params": {"fields": { "a":"1"},)"
                         R"("providerId": "P1"}, "id":"1"})"));
}

TEST(RequestTextTest, ProviderIdAndLanguageCannotChangeTheRequest)
{
    // Both values hold quotes and braces. The checks pass only if they are written as escaped JSON
    // strings: parsing then returns them unchanged, and "method" keeps its own value instead of
    // becoming "x".
    const QString provider = QStringLiteral("P\", \"method\": \"x");
    const QString language = QStringLiteral("en\"}");
    for (const QString &text : {FieldsRequestText(QString(), provider, language),
                                RegistrateRequestText(QString(), provider)}) {
        const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
        const QJsonObject params = request.value(QStringLiteral("params")).toObject();
        EXPECT_EQ(params.value(QStringLiteral("providerId")).toString(), provider);
        EXPECT_NE(request.value(QStringLiteral("method")).toString(), QStringLiteral("x"));
    }
    EXPECT_EQ(QJsonDocument::fromJson(FieldsRequestText(QString(), provider, language).toUtf8())
                  .object()
                  .value(QStringLiteral("params"))
                  .toObject()
                  .value(QStringLiteral("language"))
                  .toString(),
              language);
}

TEST(ReadErrorAnswerTest, CodeMessageAndData)
{
    TRegistrationError error;
    // An answer without an "error" member returns false, which is how a caller tells a result from
    // an error.
    EXPECT_FALSE(ReadErrorAnswer(answer(R"({"result":{}})"), error));

    // -32005 counts as a rejection, and Data holds the "data" member written back as compact JSON
    // text.
    ASSERT_TRUE(ReadErrorAnswer(answer(R"({"error":{"code":-32005,"message":"Check","data":{"email":"used"}}})"), error));
    EXPECT_TRUE(error.IsRejection());
    EXPECT_EQ(error.Message, QStringLiteral("Check"));
    EXPECT_EQ(error.Data, QStringLiteral(R"({"email":"used"})"));

    // A code given as a numeric string is read as a number; -32001 is also a rejection, while -1
    // below is not.
    ASSERT_TRUE(ReadErrorAnswer(answer(R"({"error":{"code":"-32001","message":"","data":"text"}})"), error));
    EXPECT_TRUE(error.IsRejection());
    ASSERT_TRUE(ReadErrorAnswer(answer(R"({"error":{"code":-1,"message":"","data":[1,"a"]}})"), error));
    EXPECT_FALSE(error.IsRejection());
    // For a non-rejection, Text() gives the data as JSON text: an array stays an array, and a
    // string keeps its quotes, as in "\"text\"".
    EXPECT_EQ(error.Text(), QStringLiteral(R"([1,"a"])"));
    ASSERT_TRUE(ReadErrorAnswer(answer(R"({"error":{"code":-1,"message":"","data":"text"}})"), error));
    EXPECT_EQ(error.Text(), QStringLiteral("\"text\""));
    // Without "data", Text() falls back to the message, and Data from the previous call is reset
    // to empty.
    ASSERT_TRUE(ReadErrorAnswer(answer(R"({"error":{"code":7,"message":"Gone"}})"), error));
    EXPECT_EQ(error.Text(), QStringLiteral("Gone"));
    EXPECT_EQ(error.Data, QString());

    // A non-numeric string, a fraction, 99999999999 (too large for a 32-bit int), a missing code
    // and a non-object error all throw EConvertError rather than returning.
    for (const char *bad : {R"({"error":{"code":"x1"}})", R"({"error":{"code":1.5}})",
                            R"({"error":{"code":99999999999}})", R"({"error":{}})", R"({"error":3})"})
        EXPECT_THROW(ReadErrorAnswer(answer(bad), error), EConvertError) << bad;
}

TEST(ReadFieldsAnswerTest, FieldMembersOptionsAndTypes)
{
    TFields fields;
    TBundleFields page;
    bool completed = false;
    // Loosely typed members are not taken as true: "hidden":"true" and "required":1 leave "one"
    // visible and optional, while real booleans count. The string entry is skipped, so six entries
    // give five fields.
    ASSERT_TRUE(ReadFieldsAnswer(answer(R"({"result":{"completed":true,"fields":[
        {"id":"sex","name":"Sex","hidden":false,"type":"TEXT","hint":"h","link":"","required":true,
         "value":[{"val1":"M","val2":"Male"},{"val1":"F","val2":"Female"}]},
        {"id":"one","name":"One","hidden":"true","type":"TEXT","required":1,
         "value":[{"val1":"k","val2":"v"}]},
        {"id":"pre","hidden":true,"type":"HIDDEN","value":"abc"},
        {"id":"num","type":"SELECT","value":12},
        {"id":"none","type":"DATE"},
        "not an object"
    ]}})"), fields, page, completed));
    EXPECT_TRUE(completed);
    ASSERT_EQ(page.Count(), 5);
    const TRField *sex = page.Items(0);
    EXPECT_EQ(sex->Name, QStringLiteral("Sex"));
    EXPECT_EQ(sex->Hint, QStringLiteral("h"));
    EXPECT_TRUE(sex->Required);
    EXPECT_FALSE(sex->Hidden);
    // The TEXT field with two options reads as ftArray, while "one" with a single option stays
    // ftText.
    EXPECT_EQ(sex->FieldType, ftArray);
    EXPECT_EQ(*sex->Value, (QList<TFieldOption>{{QStringLiteral("M"), QStringLiteral("Male")},
                                                {QStringLiteral("F"), QStringLiteral("Female")}}));
    const TRField *one = page.Items(1);
    EXPECT_EQ(one->FieldType, ftText);
    EXPECT_FALSE(one->Hidden);
    EXPECT_FALSE(one->Required);
    EXPECT_EQ(*one->Value, (QList<TFieldOption>{{QStringLiteral("k"), QStringLiteral("v")}}));
    EXPECT_TRUE(page.Items(2)->Hidden);
    // A plain string value becomes the current value, and JSONPairText renders it with the leading
    // space that the request builders expect.
    EXPECT_EQ(page.Items(2)->JSONPairText(), QStringLiteral(" \"pre\":\"abc\""));
    // "SELECT" with a number becomes ftHidden; the number turns into one option whose key and text
    // are both "12". A field without "value" gets an empty option list rather than none.
    EXPECT_EQ(page.Items(3)->FieldType, ftHidden);
    EXPECT_EQ(*page.Items(3)->Value, (QList<TFieldOption>{{QStringLiteral("12"), QStringLiteral("12")}}));
    EXPECT_TRUE(page.Items(4)->Value->isEmpty());

    // Only a JSON true sets completed: the string "true" or a missing member leaves it false,
    // while the read still succeeds with an empty page.
    for (const char *notComplete : {R"({"result":{"completed":"true","fields":[]}})",
                                    R"({"result":{"fields":[]}})"}) {
        TBundleFields empty;
        ASSERT_TRUE(ReadFieldsAnswer(answer(notComplete), fields, empty, completed));
        EXPECT_FALSE(completed) << notComplete;
        EXPECT_EQ(empty.Count(), 0);
    }
    // A missing result, an array or a string as result returns false.
    for (const char *noResult : {R"({})", R"({"result":[1]})", R"({"result":"x"})"}) {
        TBundleFields empty;
        EXPECT_FALSE(ReadFieldsAnswer(answer(noResult), fields, empty, completed)) << noResult;
    }
}

// Ids are checked against pages already added to fields. A repeat of "country" is dropped, so
// three entries give two. A link to a known id shares that field's option list and ignores its own
// empty value. A link to an unknown id keeps its own options.
TEST(ReadFieldsAnswerTest, RepeatedIdsDroppedAndLinkedFieldsShareOptions)
{
    TFields fields;
    auto first = std::make_unique<TBundleFields>();
    bool completed = false;
    ASSERT_TRUE(ReadFieldsAnswer(answer(R"({"result":{"completed":false,"fields":[
        {"id":"country","type":"ARRAY","value":[{"val1":"DE","val2":"Germany"},{"val1":"FR","val2":"France"}]}
    ]}})"), fields, *first, completed));
    const TFieldOptions countries = first->Items(0)->Value;
    // Adding the first page to fields is what lets the second read see "country" both as a repeat
    // and as a link target.
    fields.AddBundle(std::move(first));

    TBundleFields second;
    ASSERT_TRUE(ReadFieldsAnswer(answer(R"({"result":{"completed":false,"fields":[
        {"id":"country","type":"TEXT","value":"again"},
        {"id":"birth_country","type":"ARRAY","link":"country","value":[]},
        {"id":"other","type":"ARRAY","link":"unknown","value":[{"val1":"a","val2":"b"}]}
    ]}})"), fields, second, completed));
    ASSERT_EQ(second.Count(), 2);
    EXPECT_EQ(second.Items(0)->Id, QStringLiteral("birth_country"));
    EXPECT_EQ(second.Items(0)->Value, countries); // the same list, not a copy
    EXPECT_EQ(second.Items(1)->Value->size(), 1);
}

TEST(ReadRegistrationAnswerTest, CredentialsOrAnError)
{
    TRInfo info;
    // A numeric LOGIN is turned into text. On the second call, the missing PASSWORD and SCHEMA are
    // cleared rather than kept from the first call. A null result throws ERegistrationAnswer.
    ReadRegistrationAnswer(answer(R"({"result":{"LOGIN":"1001","PASSWORD":"pw","SCHEMA":"demo"}})"), info);
    EXPECT_EQ(info.Login, QStringLiteral("1001"));
    EXPECT_EQ(info.Password, QStringLiteral("pw"));
    EXPECT_EQ(info.Schema, QStringLiteral("demo"));
    ReadRegistrationAnswer(answer(R"({"result":{"LOGIN":1002}})"), info);
    EXPECT_EQ(info.Login, QStringLiteral("1002"));
    EXPECT_EQ(info.Password, QString());
    EXPECT_THROW(ReadRegistrationAnswer(answer(R"({"result":null})"), info), ERegistrationAnswer);
}

TEST(ParseAnswerTest, OnlyAnObjectIsAnAnswer)
{
    // Only a JSON object is accepted. Empty text, an array, a string, truncated JSON and HTML all
    // throw ERegistrationAnswer.
    EXPECT_EQ(ParseAnswer(R"({"a":1})").value(QStringLiteral("a")).toInt(), 1);
    for (const char *bad : {"", "[]", "\"x\"", "{", "<html>"})
        EXPECT_THROW(ParseAnswer(bad), ERegistrationAnswer) << bad;
}

} // namespace
