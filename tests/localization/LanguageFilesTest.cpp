// The shipped language files: encoding, the message table and the forms' sections.
#include "localization/PropertySaveLoad.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Wraps a literal as UTF-8, so expected texts with non-ASCII letters compare correctly against
// what is read from the files.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// Builds the path under the source tree given by ZORVAN_SOURCE_DIR, e.g. "de_DE" gives
// <source>/resource/language/language_de_DE.ini.
QString languageFile(const char *code)
{
    return S(ZORVAN_SOURCE_DIR) + S("/resource/language/language_") + S(code) + S(".ini");
}

// Only the encoding test loops over these codes; the content test below opens en_US and de_DE by
// name, so a new language added here gets only the encoding checks.
const char *const kCodes[] = {"en_US", "de_DE"};

TEST(LanguageFiles, AreUtf8WithBomAndCrLf)
{
    for (const char *code : kCodes) {
        QFile f(languageFile(code));
        // A missing file stops this test at once, because the byte checks below would be
        // meaningless on an empty read.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << code;
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << code;
        EXPECT_TRUE(bytes.endsWith("\r\n")) << code;
        // Every LF must belong to a CRLF pair: a single bare LF makes the left count one larger
        // than the right.
        EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n")) << code;
        // fromUtf8 replaces any invalid sequence with U+FFFD, which encodes to different bytes, so
        // the round trip is only equal when the text after the 3-byte BOM is valid UTF-8.
        EXPECT_EQ(QString::fromUtf8(bytes.mid(3)).toUtf8(), bytes.mid(3)) << code; // valid UTF-8
    }
}

TEST(LanguageFiles, CarryEveryMessageAndFormSectionInBothLanguages)
{
    // Each id must have a non-empty value in the [Messages] section of both files.
    const char *const messages[] = {
        "RequestAbortedMessage", "mbOK", "mbYes", "mbNo", "mbCancel", "Confirm", "NewVersionAvailable",
        "Error", "ServerConnectionError", "Message", "PleaseInputUsername", "VerificationCodeSent",
        "PasswordSuccessfullyReset", "ResetCodeField", "NewPasswordField", "ConfirmPasswordField",
        "EmptyFields", "PasswordFormat", "ConfirmPasswordError", "PoweredByCaption",
        "IndexNotTrusted", "IndexOlderThanInstalled",
    };
    // Pairs of section and key, checked the same way as the messages.
    const char *const formKeys[][2] = {
        {"Form_SmartException", "Button_OK.Caption"},
        {"Form_SmartException", "Button_Copy.Caption"},
        {"Form_SmartException", "Button_Details.Caption"},
        {"Form_SmartException", "Details"},
        {"Form_SmartException", "Simple"},
        {"Form_SmartException", "Copy"},
        {"Form_Zorvan", "TabSheet_Login.Caption"},
        {"Form_Zorvan", "Button_OK.Caption"},
        {"Form_Progress", "Label_Status.Caption"},
        {"Form_Progress", "Button_Break.Caption"},
        {"Form_ResetPassword", "Label_ResetCode.Caption"},
        {"Form_ResetPassword", "Button_Reset.Caption"},
        {"Form_Updater", "Label_UpdatingFileCaption.Caption"},
        {"Form_Updater", "Button_Cancel.Caption"},
        // The registration dialog's own texts: a missing one would show "Unknown:".
        {"Form_Registration", "Page"},
        {"Form_Registration", "Next"},
        {"Form_Registration", "Submit"},
        {"Form_Registration", "Done"},
        {"Form_Registration", "StartTrading"},
        {"Form_Registration", "WaitingValidation"},
        {"Form_Registration", "SuccessfullRegistration"},
        {"Form_Registration", "Label_Caption.Caption"},
        {"Form_Registration", "Close"},
        {"Form_Registration", "CancelRegistration"},
        {"Form_Registration", "PleaseSelect"},
        {"Form_Registration", "ReadAndAccept"},
    };
    TPropertySaveLoad en(languageFile("en_US"));
    TPropertySaveLoad de(languageFile("de_DE"));
    for (const char *id : messages) {
        // The empty default means an absent key and a key with an empty value both fail here.
        EXPECT_FALSE(en.ReadString(S("Messages"), S(id), QString()).isEmpty()) << id;
        EXPECT_FALSE(de.ReadString(S("Messages"), S(id), QString()).isEmpty()) << id;
    }
    for (const auto &k : formKeys) {
        EXPECT_FALSE(en.ReadString(S(k[0]), S(k[1]), QString()).isEmpty()) << k[0] << "." << k[1];
        EXPECT_FALSE(de.ReadString(S(k[0]), S(k[1]), QString()).isEmpty()) << k[0] << "." << k[1];
    }
    EXPECT_EQ(en.ReadString(S("Messages"), S("RequestAbortedMessage"), QString()),
              S("Request to server was cancelled by user"));
    EXPECT_EQ(en.ReadString(S("Form_SmartException"), S("Button_Details.Caption"), QString()), S("Details"));
    // The German "Yes" must not be the English word, which catches an entry copied over without
    // translation.
    EXPECT_NE(de.ReadString(S("Messages"), S("mbYes"), QString()), S("Yes"));
    // Texts formatted with an argument keep its placeholder in every language.
    const char *const withArgument[][2] = {
        {"Messages", "EmptyFields"}, {"Messages", "PoweredByCaption"}, {"Form_Registration", "Page"},
        {"Messages", "IndexNotTrusted"}, {"Messages", "IndexOlderThanInstalled"}};
    // The value is filled in by position, so losing "{0}" in either language would drop the
    // argument from the shown text.
    for (const auto &k : withArgument) {
        EXPECT_TRUE(en.ReadString(S(k[0]), S(k[1]), QString()).contains(S("{0}"))) << k[1];
        EXPECT_TRUE(de.ReadString(S(k[0]), S(k[1]), QString()).contains(S("{0}"))) << k[1];
    }

    // Both files have the same sections and keys.
    QStringList enSections, deSections;
    en.ReadSections(enSections);
    de.ReadSections(deSections);
    // QStringList equality compares element by element, so both files need the same sections in
    // the same order, not just the same set.
    EXPECT_EQ(enSections, deSections);
    for (const QString &section : enSections) {
        QStringList enKeys, deKeys;
        // ReadSectionNames fills the key names of one section, so each section's keys must also
        // match one to one and in order.
        en.ReadSectionNames(section, enKeys);
        de.ReadSectionNames(section, deKeys);
        EXPECT_EQ(enKeys, deKeys) << section.toStdString();
    }
}

} // namespace
