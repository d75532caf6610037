// The demo's registration service read the way the loader reads it: the
// request texts of the loader, the answers through its protocol readers.
#include "demo/server/DemoRegistration.h"
#include "registration/RegistrationUnit.h"

#include <gtest/gtest.h>

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// What one fields page shows: the field names in page order and, flattened into one list, the
// option values of every ftArray field.
struct Page {
    QStringList names;
    QStringList options; // of every list field, in order
};

// Sends one fields request in Language through the demo's Answer and reads the reply back with the
// loader's own readers. A reply the fields reader refuses fails the test, but whatever was read is
// still returned.
Page readPage(DemoRegistration &Demo, const QString &Params, const QString &Language)
{
    TFields fields;
    TBundleFields page;
    bool completed = false;
    const QJsonObject answer = ParseAnswer(Demo.Answer(FieldsRequestText(Params, S("demo"), Language).toUtf8()));
    EXPECT_TRUE(ReadFieldsAnswer(answer, fields, page, completed));
    Page read;
    for (qsizetype i = 0; i < page.Count(); ++i) {
        read.names.append(page.Items(i)->Name);
        if (page.Items(i)->FieldType == ftArray)
            for (const TFieldOption &option : *page.Items(i)->Value)
                read.options.append(option.Value);
    }
    return read;
}

// Sends Request and reads the reply as an error answer; when the reply is not one, the request
// text is printed with the failure.
TRegistrationError rejection(DemoRegistration &Demo, const QString &Request)
{
    TRegistrationError error;
    EXPECT_TRUE(ReadErrorAnswer(ParseAnswer(Demo.Answer(Request.toUtf8())), error)) << Request.toStdString();
    return error;
}

// The personal fields of the first page, with %1 left for the e-mail address that each case fills
// in.
const QString kPersonal = S(R"( "entry":"demo", "first_name":"Ada", "last_name":"L", "password":"x", "email":"%1")");

TEST(DemoRegistration, AnswersInTheRequestsLanguage)
{
    TestServer server;
    DemoRegistration demo(server);
    const struct {
        const char *language;
        const char *firstName;
        const char *birthDate;
        const char *germany;
    } cases[] = {
        {"en_US", "First name", "Date of birth", "Germany"},
        {"de_DE", "Vorname", "Geburtsdatum", "Deutschland"},
        {"de", "Vorname", "Geburtsdatum", "Deutschland"},
        {"fr_FR", "First name", "Date of birth", "Germany"},
    };
    // fr_FR gets the English texts, and the bare "de" is answered like de_DE.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        // The first page, with only the entry, opens with the first-name field. The page after the
        // personal fields opens with the birth date, and its first list option is Germany in the
        // same language.
        EXPECT_EQ(readPage(demo, S(R"( "entry":"demo")"), S(c.language)).names.first(), S(c.firstName));
        const Page second = readPage(demo, kPersonal.arg(S("ada@example.com")), S(c.language));
        EXPECT_EQ(second.names.first(), S(c.birthDate));
        EXPECT_EQ(second.options.first(), S(c.germany));
    }
}

TEST(DemoRegistration, RejectsMalformedAndUsedAddressesWithMinus32005)
{
    TestServer server;
    DemoRegistration demo(server);
    // Four malformed addresses and one taken address. The last case repeats a malformed one in
    // German, which leaves German as the conversation's language for the registrate requests
    // below.
    const struct {
        const char *email;
        const char *language;
        const char *message;
        const char *reason;
    } cases[] = {
        {"ada", "en_US", "Please correct the marked fields.", "This is not a valid e-mail address."},
        {"ada@example", "en_US", "Please correct the marked fields.", "This is not a valid e-mail address."},
        {"ada @example.com", "en_US", "Please correct the marked fields.", "This is not a valid e-mail address."},
        {"a@b@example.com", "en_US", "Please correct the marked fields.", "This is not a valid e-mail address."},
        {"used@example.com", "en_US", "Please correct the marked fields.", "This e-mail address is already used."},
        {"ada", "de_DE", "Bitte korrigieren Sie die markierten Felder.", "Dies ist keine gültige E-Mail-Adresse."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.email);
        const TRegistrationError error =
            rejection(demo, FieldsRequestText(kPersonal.arg(S(c.email)), S("demo"), S(c.language)));
        // Every rejection carries code -32005, a general message in the request's language, and a
        // JSON object that names the refused field with its reason.
        EXPECT_EQ(error.Code, -32005);
        EXPECT_EQ(error.Message, S(c.message));
        EXPECT_EQ(error.Data, S(R"({"email":"%1"})").arg(S(c.reason)));
    }
    // "registrate" names no language: the conversation's (German, last) stays.
    const TRegistrationError late = rejection(demo, RegistrateRequestText(kPersonal.arg(S("ada")), S("demo")));
    EXPECT_EQ(late.Message, S("Bitte korrigieren Sie die markierten Felder."));
    // With a valid address the same registrate request succeeds, and the answer names the login
    // demo1001.
    TRInfo info;
    ReadRegistrationAnswer(
        ParseAnswer(demo.Answer(RegistrateRequestText(kPersonal.arg(S("ada@example.com")), S("demo")).toUtf8())), info);
    EXPECT_EQ(info.Login, S("demo1001"));
}

} // namespace
