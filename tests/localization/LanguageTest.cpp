/*
 * Tests TLanguage, the message service that reads the [Messages] section of
 * language/language_<code>.ini under the global ResourceFolder. Constructing a TLanguage makes it
 * the object that Language() returns, and destroying it clears that accessor. ChangeLanguage
 * reloads the shared language store for the current CurrentLanguageCode, falling back to the
 * English file, and then relocalises the forms that have a TPropertyManager. The fixture points
 * the globals at a temporary folder for each test and restores them afterwards, because they
 * outlive any single test.
 */
#include "localization/PropertyManager.h"
#include "localization/Unit_Language.h"
#include "server/HTTPDataProvider.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// Each test writes its own language files into a fresh temporary folder, so no test sees the
// shipped files.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language subfolder must exist before writeLanguage can create files in it;
        // ResourceFolder is redirected so every path lookup resolves inside this folder.
        ASSERT_TRUE(QDir(dir.path()).mkpath(S("language")));
        ResourceFolder = dir.path();
        CurrentLanguageCode = S("en_US");
    }

    // The shared store may still hold a file from the temporary folder that is about to be
    // removed, so it is dropped before the globals are reset for the next test.
    void TearDown() override
    {
        SetSharedLanguageSaveLoad(nullptr);
        ResourceFolder = S("resource");
        CurrentLanguageCode = S("en_US");
    }

    // Prepends the BOM that the shipped files carry; callers pass the body with CRLF line ends.
    void writeLanguage(const char *code, const QByteArray &text)
    {
        QFile f(dir.filePath(S("language/language_") + S(code) + S(".ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xEF\xBB\xBF") + text);
    }

    // Its destructor removes the folder and its files after TearDown.
    QTemporaryDir dir;
};

TEST_F(LanguageTest, MessagesLookupFormattingAndLineBreaks)
{
    // The value "\\n" in the file is the two-character escape; Braces checks that "{{0}}" yields a
    // literal "{0}" while "{0}" is replaced.
    writeLanguage("en_US", "[Messages]\r\nHello=First line\\nSecond line\r\nEmpty=\r\n"
                           "PoweredByCaption=Year {0}\r\nBraces={{0}} and {0}\r\n"
                           "RequestAbortedMessage=Cancelled\r\n");
    TLanguage language;
    // Constructing the service is enough to register it as the global instance.
    EXPECT_EQ(Language(), &language);
    // Lookup ignores case ("hello" finds Hello), and the escape comes back as CRLF.
    EXPECT_EQ(language.Get(S("hello")), S("First line\r\nSecond line"));
    // An absent id yields "Unknown:" followed by the id instead of an empty string, so a missing
    // text stays visible in the interface.
    EXPECT_EQ(language.Get(S("Missing")), S("Unknown:Missing"));
    EXPECT_EQ(language.Get(S("Empty")), QString());
    // An empty value is returned as empty but does not count as present.
    EXPECT_FALSE(language.HasMessage(S("Empty")));
    EXPECT_TRUE(language.HasMessage(S("HELLO")));
    EXPECT_FALSE(language.HasMessage(S("Missing")));
    EXPECT_EQ(language.Get(S("PoweredByCaption"), {S("2021")}), S("Year 2021"));
    EXPECT_EQ(language.Get(S("Braces"), {S("x")}), S("{0} and x"));
    // HTTPCancelMessage reads RequestAbortedMessage through the active language.
    EXPECT_EQ(HTTPCancelMessage(), S("Cancelled"));
}

TEST_F(LanguageTest, AccessorIsNullWithoutService)
{
    {
        TLanguage language;
        EXPECT_EQ(Language(), &language);
    }
    // After the only TLanguage is destroyed the accessor is null, so callers must check it.
    EXPECT_EQ(Language(), nullptr);
}

TEST_F(LanguageTest, FallsBackToEnglishAndReportsMissingCancelText)
{
    // Only the English file exists, so choosing de_DE must resolve to it.
    writeLanguage("en_US", "[Messages]\r\nConfirm=Confirm\r\n");
    CurrentLanguageCode = S("de_DE");
    EXPECT_EQ(LanguageFilePath(S("de_DE")), dir.path() + S("/language/language_en_US.ini"));
    TLanguage language;
    EXPECT_EQ(language.Get(S("Confirm")), S("Confirm"));
    // The English file here lacks RequestAbortedMessage, so the cancel text reports it as unknown.
    EXPECT_EQ(HTTPCancelMessage(), S("Unknown:RequestAbortedMessage"));
}

TEST_F(LanguageTest, NoLanguageFilesAtAll)
{
    // Points at a folder that does not exist: neither construction nor ChangeLanguage may fail,
    // and every lookup reports unknown.
    ResourceFolder = dir.filePath(S("nothing"));
    TLanguage language;
    EXPECT_EQ(language.Get(S("mbOK")), S("Unknown:mbOK"));
    language.ChangeLanguage();
    EXPECT_EQ(language.Get(S("mbOK")), S("Unknown:mbOK"));
}

// A form with buttons, labels, a combo box and a frame, localised from the
// language file and again after each switch.
TEST_F(LanguageTest, ChangeLanguageRelocalisesTheApplicationsForms)
{
    // The German file deliberately lacks Label_Note and Confirm, to show what happens to keys
    // missing in the new language.
    writeLanguage("en_US", "[Messages]\r\nConfirm=Confirm\r\nmbOK=OK\r\n\r\n"
                           "[Form_Test]\r\nCaption=Test form\r\nButton_OK.Caption=OK\r\nButton_Cancel.Caption=Cancel\r\n"
                           "Label_Name.Caption=Name\r\nLabel_Note.Caption=First\\nSecond\r\nCB_Kind.Items=Demo;Real\r\n"
                           "TopBar.Button_Go.Caption=Go\r\n\r\n"
                           "[Frame_TopBar]\r\nButton_Back.Caption=Back\r\n\r\n"
                           "[Form_Embedded]\r\nButton_Inner.Caption=Inner\r\n");
    writeLanguage("de_DE", "[Messages]\r\nmbOK=Gut\r\n\r\n"
                           "[Form_Test]\r\nCaption=Testformular\r\nButton_OK.Caption=Gut\r\nButton_Cancel.Caption=Abbrechen\r\n"
                           "Label_Name.Caption=Name:\r\nCB_Kind.Items=Demo;Echt\r\n"
                           "TopBar.Button_Go.Caption=Los\r\n\r\n"
                           "[Frame_TopBar]\r\nButton_Back.Caption=Zurück\r\n\r\n"
                           "[Form_Embedded]\r\nButton_Inner.Caption=Innen\r\n");
    TLanguage language;

    QWidget form;
    form.setObjectName(S("Form_Test"));
    // Names a widget and returns it with its own type, so the results can be used without casts.
    auto add = [](auto *w, const char *name) {
        w->setObjectName(S(name));
        return w;
    };
    auto *ok = add(new QPushButton(&form), "Button_OK");
    auto *cancel = add(new QPushButton(&form), "Button_Cancel");
    auto *name = add(new QLabel(&form), "Label_Name");
    auto *note = add(new QLabel(&form), "Label_Note");
    auto *kind = add(new QComboBox(&form), "CB_Kind");
    // Placeholder items with index 1 selected check that replacing the item texts keeps the
    // selection.
    kind->addItems({S("a"), S("b")});
    kind->setCurrentIndex(1);
    auto *frame = add(new QWidget(&form), "TopBar");
    auto *go = add(new QPushButton(frame), "Button_Go");
    auto *back = add(new QPushButton(frame), "Button_Back");
    // The frame has its own manager and section: Button_Back is found only through Frame_TopBar,
    // while Button_Go is reached from the form's section by the path TopBar.Button_Go.
    auto *frameManager = new TPropertyManager(frame);
    frameManager->LanguageSection = S("Frame_TopBar");
    frameManager->SetCommonLineSeparator(S("\\n"));
    // An embedded form the application does not own.
    auto *embedded = add(new QDialog(&form), "Form_Embedded");
    // The dialog is embedded as a plain child widget; its manager loads it once here, and the
    // later language switch does not reach it (see its expectation below).
    embedded->setWindowFlags(Qt::Widget);
    auto *inner = add(new QPushButton(embedded), "Button_Inner");
    auto *embeddedManager = new TPropertyManager(embedded);
    embeddedManager->LanguageSection = S("Form_Embedded");
    embeddedManager->LoadLanguage(true, true);
    auto *manager = new TPropertyManager(&form);
    manager->LanguageSection = S("Form_Test");
    manager->SetCommonLineSeparator(S("\\n"));
    manager->LanguageAutoLoad = altAfterCreate;
    // With altAfterCreate, FormCreated applies the texts immediately, so the checks below can run
    // without showing the form.
    manager->FormCreated();

    EXPECT_EQ(form.windowTitle(), S("Test form"));
    EXPECT_EQ(ok->text(), S("OK"));
    EXPECT_EQ(cancel->text(), S("Cancel"));
    EXPECT_EQ(name->text(), S("Name"));
    EXPECT_EQ(note->text(), S("First\nSecond"));
    EXPECT_EQ(kind->itemText(1), S("Real"));
    EXPECT_EQ(go->text(), S("Go"));
    EXPECT_EQ(back->text(), S("Back"));
    EXPECT_EQ(inner->text(), S("Inner"));

    CurrentLanguageCode = S("de_DE");
    // Switching needs both steps: the new code, then ChangeLanguage, which points the shared store
    // at the German file and reapplies every managed form.
    language.ChangeLanguage();
    EXPECT_EQ(SharedLanguageSaveLoad()->FileName(), dir.path() + S("/language/language_de_DE.ini"));
    EXPECT_EQ(form.windowTitle(), S("Testformular"));
    EXPECT_EQ(ok->text(), S("Gut"));
    EXPECT_EQ(cancel->text(), S("Abbrechen"));
    EXPECT_EQ(name->text(), S("Name:"));
    EXPECT_EQ(note->text(), S("First\nSecond")); // no key in the new file: kept
    EXPECT_EQ(kind->itemText(1), S("Echt"));
    EXPECT_EQ(kind->currentIndex(), 1);
    EXPECT_EQ(go->text(), S("Los"));
    EXPECT_EQ(back->text(), S("Zurück"));
    EXPECT_EQ(inner->text(), S("Inner")); // not visited
    // "mbOk" differs in case from the stored key mbOK and still resolves.
    EXPECT_EQ(language.Get(S("mbOk")), S("Gut"));
    EXPECT_EQ(language.Get(S("Confirm")), S("Confirm")); // the table only grows

    CurrentLanguageCode = S("xx_XX"); // no such file: back to English
    language.ChangeLanguage();
    EXPECT_EQ(ok->text(), S("OK"));
    EXPECT_EQ(back->text(), S("Back"));
}

} // namespace
