// The login dialog driven as a user drives it: a demo-like installation in a
// temporary folder, Start, then clicks, typing and keys on the real controls.
#include "demo/server/DemoRegistration.h"
#include "tests/registration_forms/FormDriver.h"
#include "errors/Form_SmartException.h"
#include "loader/ColorScheme.h"
#include "loader/LoaderSettings.h"
#include "loader/PasswordCipher.h"
#include "loader/SkinEngine.h"
#include "loader/VersionUtils.h"
#include "loader/Unit_Zorvan.h"
#include "loader/VerticalTabBar.h"
#include "loader/WebStrip.h"
#include "localization/Unit_Language.h"
#include "platform/ApplicationTitle.h"
#include "platform/Exceptions.h"
#include "server/Unit_Progress.h"
#include "server/Unit_ResetPassword.h"
#include "tests/support/AccessibleTree.h"
#include "tests/support/FakePortal.h"
#include "tests/support/TestServer.h"
#include "tests/errors/PrintQString.h"
#include "update/Unit_Updater.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Both languages here come first in the language box, in this order, so tests pick English with
// index 0 and German with index 1. Client files can only change their values or append more
// languages.
const char *mainFile = R"(<main_loader_settings update_url="update_url" application="terminal/t">
<entry_servers><server url="http://127.0.0.1:1/config"/></entry_servers>
<languages><language name="English" value="en_US"/><language name="Deutsch" value="de_DE"/></languages>
</main_loader_settings>)";

// The parts of the three settings files that differ per test. create splices each string in
// verbatim, so attributes must be complete name="value" text and children complete XML elements.
// By default the user file names a last login and a disabled proxy.
struct Installation {
    QString clientAttributes;
    QString clientChildren;
    QString userAttributes = QStringLiteral("last_login=\"trader\"");
    QString proxyEnabled = QStringLiteral("false");
    QString userEntries;
};

class LoginDialogTest : public ::testing::Test {
protected:
    // Tests that loop over cases call this themselves between cases, and gtest calls it once more
    // at the end. Each step must therefore cope with pointers that are already reset, which
    // unique_ptr::reset does.
    void TearDown() override
    {
        form.reset();
        resetDialog.reset();
        progress.reset();
        language.reset();
        SharedDataProvider.reset();
        QDir::setCurrent(previousDir);
    }

    // Writes UTF-8 text into the temporary folder, replacing any file of that name. A failed
    // ASSERT_TRUE here ends only this helper, not the calling test.
    void write(const QString &name, const QString &text)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    // Lays out the installation and creates the forms; Start is left to the test.
    void create(const Installation &install)
    {
        write(QStringLiteral("main_loader_settings.xml"), QString::fromUtf8(mainFile));
        write(QStringLiteral("client_loader_settings.xml"),
              QStringLiteral("<client_loader_settings title=\"Zorvan Test\" ") + install.clientAttributes
                  + QStringLiteral("><entries><entry name=\"Demo\" value=\"demo\"/><entry name=\"Real\" value=\"real\"/>"
                                   "</entries><skins default=\"Default\"><skin name=\"Default\" value=\"Default\"/>"
                                   "<skin name=\"Dark\" value=\"Dark\"/></skins>")
                  + install.clientChildren + QStringLiteral("</client_loader_settings>"));
        write(QStringLiteral("user_loader_settings.xml"),
              QStringLiteral("<user_loader_settings ") + install.userAttributes
                  + QStringLiteral("><proxy enabled=\"") + install.proxyEnabled
                  + QStringLiteral("\" server=\"\" port=\"\" login=\"\" password=\"\"/>"
                                   "<alternate_server server=\"\" port=\"\"/><entries>")
                  + install.userEntries + QStringLiteral("</entries></user_loader_settings>"));
        // LoadSettings runs only after switching into the temporary folder, where the three files
        // were just written. previousDir lets TearDown switch back.
        previousDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        LoadSettings(0);
        // Set before the language and the forms are created below, from the source tree rather
        // than from an installed copy.
        ResourceFolder = QStringLiteral(ZORVAN_SOURCE_DIR "/resource");
        language = std::make_unique<TLanguage>();
        // The forms are only constructed here; Start has not yet run, so tests can still change
        // the loaded settings before it does.
        form = std::make_unique<TForm_Zorvan>();
        progress = std::make_unique<TForm_Progress>();
        resetDialog = std::make_unique<TForm_ResetPassword>();
    }

    void start(const Installation &install)
    {
        create(install);
        form->Start();
    }
    // The Registration page with the built-in form on the demo service at server.
    void startWithBuiltInRegistration()
    {
        Installation install;
        install.clientChildren = QStringLiteral("<registration type=\"built_in\" provider=\"demo\" url=\"")
                                 + server.url(QStringLiteral("/registration")) + QStringLiteral("\"/>");
        start(install);
    }

    // Captions in strip order; the strip's indexes match PageControl's pages, as the tab test
    // checks.
    QStringList tabs() const
    {
        QStringList texts;
        for (int i = 0; i < form->TabControl->count(); ++i)
            texts << form->TabControl->tabText(i);
        return texts;
    }
    QString selectedTab() const { return form->TabControl->tabText(form->TabControl->currentIndex()); }
    QStringList items(QComboBox *box) const
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }
    // Looks the caption up through tabs(), so the caption must be given in the current language.
    void selectTab(const QString &caption) { form->TabControl->setCurrentIndex(tabs().indexOf(caption)); }
    // setCurrentIndex does not emit activated, which Qt sends only for user picks. Emitting it by
    // hand runs the form's handlers as a real pick would.
    static void choose(QComboBox *box, int index)
    {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Where a user clicks a check box: on its box, not the empty space beside the text.
    static void clickCheckBox(QCheckBox *box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    // The proxy element is a direct child of the user settings root, so no deeper search is made.
    static IXMLNodePtr GetProxyNodeOf(const IXMLNodePtr &user) { return user->ChildNodes()->FindNode(QStringLiteral("proxy")); }
    // A short wait that lets queued calls and timers run, among them ModalUser's 5 ms polls and
    // the clicks they queue.
    static void settle() { QTest::qWait(30); }
    static QStyle *style() { return QApplication::style(); }
    // Labels are checked through WindowText because, as the skin tests show, the skins colour
    // controls through palettes and not through style sheets.
    static QColor textColour(const QWidget *label) { return label->palette().color(QPalette::WindowText); }
    // The text of the next modal message box, which is then closed with OK.
    static void answerMessageBox(QString &text)
    {
        QTimer::singleShot(0, [&text] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
    }

    // Outlives the forms: it waits for their kept-alive connections to close.
    TestServer server;
    // Holds the three settings files for the whole test; cases that loop rewrite them in place.
    QTemporaryDir dir;
    QString previousDir;
    std::unique_ptr<TLanguage> language;
    std::unique_ptr<TForm_Zorvan> form;
    std::unique_ptr<TForm_Progress> progress;
    std::unique_ptr<TForm_ResetPassword> resetDialog;
};

// A user who answers whatever modal window comes up: a message box is read
// and closed with OK ("box: <text>"), the reset dialog gets the next of the
// prepared inputs and Enter ("reset dialog"; one that opens filled in is
// noted with the code selected and the new password kept, and only the code
// is typed over). The progress dialog is left to its worker.
class ModalUser {
public:
    // The answer for one showing of the reset dialog. The password is typed into both password
    // fields, and only on a first, empty showing.
    struct ResetInput {
        QString code, password;
    };
    // Log of each window answered, in order; tests compare it and clear it between steps.
    QStringList seen;
    QList<ResetInput> resetInputs;

    // Polls every 5 ms from construction on, so it also answers windows opened in nested modal
    // loops during a click. It stops when the object goes out of scope at the end of the test's
    // block.
    ModalUser()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start();
    }

private:
    // handled remembers the window answered last, so a window still up while its queued OK or
    // Enter is pending is not answered twice. It is cleared whenever no modal window is up, so a
    // later window at the same address counts as new.
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            handled = nullptr;
        if (!modal || modal == handled)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            handled = modal;
            seen << QStringLiteral("box: ") + box->text();
            // Queued: the click may open the next window, which must not run
            // inside this timer's slot.
            QMetaObject::invokeMethod(box->button(QMessageBox::Ok), &QPushButton::click, Qt::QueuedConnection);
        } else if (auto *reset = qobject_cast<TForm_ResetPassword *>(modal); reset && !resetInputs.isEmpty()) {
            handled = modal;
            const ResetInput input = resetInputs.takeFirst();
            // An empty code field marks a first showing. A filled one means the dialog came back
            // after a refused code, and then only the code is typed.
            if (reset->Edit_ResetCode->text().isEmpty()) {
                seen << QStringLiteral("reset dialog");
                QTest::keyClicks(reset->Edit_ResetCode, input.code);
                QTest::keyClicks(reset->Edit_NewPassword, input.password);
                QTest::keyClicks(reset->Edit_ConfirmPassword, input.password);
            } else {
                // kept compares the two password fields, so the log shows the password only when
                // both still match.
                const bool kept = reset->Edit_NewPassword->text() == reset->Edit_ConfirmPassword->text();
                seen << QStringLiteral("reset dialog again: %1 selected %2, %3 kept")
                            .arg(reset->Edit_ResetCode->selectedText(),
                                 reset->focusWidget() == reset->Edit_ResetCode ? QStringLiteral("in focus")
                                                                               : QStringLiteral("without focus"),
                                 kept ? reset->Edit_NewPassword->text() : QStringLiteral("not"));
                // When the old code is selected, as the expected log requires, typing replaces it
                // instead of appending to it.
                QTest::keyClicks(reset->Edit_ResetCode, input.code);
            }
            // Enter is queued from the confirmation field, so it is handled after this slot
            // returns, in the dialog's own modal loop.
            QMetaObject::invokeMethod(
                reset, [reset] { QTest::keyClick(reset->Edit_ConfirmPassword, Qt::Key_Return); }, Qt::QueuedConnection);
        } else {
            handled = nullptr;
        }
    }

    QTimer timer;
    // A QPointer, so it becomes null on its own when the answered window is deleted.
    QPointer<QWidget> handled;
};

// Records the body of each request to the password service.
struct ResetService {
    QStringList bodies;
    std::mutex lock;
    void note(const httplib::Request &req)
    {
        std::lock_guard guard(lock);
        // Each request becomes one line such as "PUT /api/passwords/r-2 {...}": method, path and
        // body, separated by single spaces.
        bodies << QString::fromStdString(req.method + ' ' + req.path + ' ' + req.body);
    }
};

} // namespace

TEST_F(LoginDialogTest, TabsFollowTheClientSettings)
{
    const QString preview = QStringLiteral("<preview_mode entry=\"demo\" login=\"p\" password=\"p\"/>");
    const QString registration = QStringLiteral("<registration type=\"web\" url=\"http://127.0.0.1/r\"/>");
    // Each row gives client attributes and children, the stored last login, the expected captions
    // in strip order and the selected one. A preview section puts Preview first but selects it
    // only when no last login is stored. A registration section adds Registration after Login, and
    // allow_settings="no" drops Settings.
    const struct {
        QString clientAttributes, clientChildren, lastLogin;
        QStringList tabs;
        QString selected;
    } cases[] = {
        {{}, {}, QStringLiteral("trader"), {QStringLiteral("Login"), QStringLiteral("Settings")}, QStringLiteral("Login")},
        {{}, preview + registration, {},
         {QStringLiteral("Preview"), QStringLiteral("Login"), QStringLiteral("Registration"), QStringLiteral("Settings")},
         QStringLiteral("Preview")},
        {{}, preview, QStringLiteral("trader"), {QStringLiteral("Preview"), QStringLiteral("Login"), QStringLiteral("Settings")},
         QStringLiteral("Login")},
        {QStringLiteral("allow_settings=\"no\""), registration, QStringLiteral("trader"),
         {QStringLiteral("Login"), QStringLiteral("Registration")}, QStringLiteral("Login")},
    };
    for (const auto &c : cases) {
        Installation install;
        install.clientAttributes = c.clientAttributes;
        install.clientChildren = c.clientChildren;
        // An empty lastLogin still writes the attribute, as last_login="".
        install.userAttributes = QStringLiteral("last_login=\"") + c.lastLogin + u'"';
        start(install);
        EXPECT_EQ(tabs(), c.tabs) << c.clientChildren.toStdString();
        EXPECT_EQ(selectedTab(), c.selected) << c.clientChildren.toStdString();
        // The shown page must be the one at the strip's current index.
        EXPECT_EQ(form->PageControl->currentWidget(),
                  form->PageControl->widget(form->TabControl->currentIndex()));
        // Ends the case so that the next start lays out its own files and forms from scratch.
        TearDown();
    }
}

TEST_F(LoginDialogTest, RegistrationPageShowsTheLinkForTheWebType)
{
    Installation install;
    install.clientChildren = QStringLiteral("<registration type=\"web\" url=\"http://127.0.0.1/r\"/>");
    start(install);
    form->show();
    selectTab(QStringLiteral("Registration"));
    EXPECT_EQ(form->PageControl->currentWidget(), form->TabSheet_Registration);
    EXPECT_TRUE(form->Label_URL->isVisible());
    // The attribute reads true although the client XML above does not contain it.
    EXPECT_EQ(RegistrationNode->ReadAttribute(QStringLiteral("show_user_credentials")), QStringLiteral("true"));
}

TEST_F(LoginDialogTest, EntriesAndLanguagesAreMergedAndSelected)
{
    Installation install;
    // The client's DEUTSCH matches the main file's Deutsch regardless of case. The item keeps the
    // main file's name but takes the client's value de_AT, while Français is appended. User
    // entries come after the client's. The stored last_entry MINE and language FR_fr also match
    // regardless of case, the language against the value fr_FR.
    install.clientChildren = QStringLiteral(
        "<languages><language name=\"DEUTSCH\" value=\"de_AT\"/><language name=\"Français\" value=\"fr_FR\"/></languages>");
    install.userEntries = QStringLiteral("<entry name=\"Mine\" value=\"mine\"/>");
    install.userAttributes = QStringLiteral("last_login=\"trader\" last_entry=\"MINE\" language=\"FR_fr\"");
    start(install);
    EXPECT_EQ(items(form->CB_Entry), (QStringList{QStringLiteral("Demo"), QStringLiteral("Real"), QStringLiteral("Mine")}));
    EXPECT_EQ(EntryValues, (QStringList{QStringLiteral("demo"), QStringLiteral("real"), QStringLiteral("mine")}));
    EXPECT_EQ(form->CB_Entry->currentText(), QStringLiteral("Mine"));
    EXPECT_EQ(items(form->CB_Language),
              (QStringList{QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Français")}));
    EXPECT_EQ(LanguageValues, (QStringList{QStringLiteral("en_US"), QStringLiteral("de_AT"), QStringLiteral("fr_FR")}));
    EXPECT_EQ(form->CB_Language->currentText(), QStringLiteral("Français"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zorvan Test"));
}

TEST_F(LoginDialogTest, UnknownLastEntryAndLanguageSelectTheFirstItems)
{
    Installation install;
    // Neither stored value matches an item, so both boxes fall back to their first item.
    install.userAttributes = QStringLiteral("last_login=\"trader\" last_entry=\"Gone\" language=\"pl_PL\"");
    start(install);
    EXPECT_EQ(form->CB_Entry->currentIndex(), 0);
    EXPECT_EQ(form->CB_Language->currentIndex(), 0);
}

TEST_F(LoginDialogTest, DamagedStoredPasswordIsShownAndStartGoesOn)
{
    Installation install;
    // A stored password that cannot be decoded is reported in a message box. Start then goes on
    // with the password field empty, Save Password unticked and both client entries loaded.
    install.userAttributes = QStringLiteral("last_login=\"trader\" password=\"%%% not a stored password\"");
    create(install);
    // Armed before Start, because Start is what opens the box.
    QString shown;
    answerMessageBox(shown);
    form->Start();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(form->Edit_Login->text(), QStringLiteral("trader"));
    EXPECT_TRUE(form->Edit_Password->text().isEmpty());
    EXPECT_FALSE(form->CheckBox_SavePassword->isChecked());
    EXPECT_EQ(items(form->CB_Entry).size(), 2);
}

TEST_F(LoginDialogTest, NonBooleanProxyEnabledEndsStart)
{
    Installation install;
    // The value is not a boolean, so the conversion error escapes Start instead of being reported
    // in a box.
    install.proxyEnabled = QStringLiteral("maybe");
    create(install);
    try {
        form->Start();
        FAIL() << "start went on";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'maybe' is not a valid boolean value"));
    }
}

TEST_F(LoginDialogTest, OfflineBoxDisablesAndReenablesTheSettingsArea)
{
    Installation install;
    // Even with show_offline_mode="false", the offline box is expected to be visible on the
    // Settings page.
    install.clientAttributes = QStringLiteral("show_offline_mode=\"false\"");
    start(install);
    form->show();
    selectTab(QStringLiteral("Settings"));
    ASSERT_TRUE(form->CheckBox_OfflineMode->isVisible());
    const TSkin &skin = SkinEngine().Skin();

    // Ticking the offline box disables the server and proxy controls and greys their labels with
    // the skin's disabled text colour.
    clickCheckBox(form->CheckBox_OfflineMode);
    EXPECT_FALSE(form->Edit_ConfServer->isEnabled());
    EXPECT_FALSE(form->CheckBox_UseProxy->isEnabled());
    EXPECT_EQ(textColour(form->Label_ConfServer), skin.DisabledText);
    EXPECT_EQ(textColour(form->Label_Proxy), skin.DisabledText);

    // Unticking restores the server controls, but the proxy fields follow the state of the Use
    // Proxy box, not the offline box.
    clickCheckBox(form->CheckBox_OfflineMode);
    EXPECT_TRUE(form->Edit_ConfServer->isEnabled());
    EXPECT_TRUE(form->CheckBox_UseProxy->isEnabled());
    EXPECT_EQ(textColour(form->Label_ConfServer), skin.Text);
    // "Use Proxy" is not ticked: its boxes stay off.
    EXPECT_FALSE(form->Edit_ProxyServer->isEnabled());
    EXPECT_EQ(textColour(form->Label_ProxyServer), skin.DisabledText);

    clickCheckBox(form->CheckBox_UseProxy);
    EXPECT_TRUE(form->Edit_ProxyServer->isEnabled());
    EXPECT_EQ(textColour(form->Label_ProxyServer), skin.Text);
}

// Pages wait with their layout until the dialog is shown, and a hidden page is
// not measured before it is opened: each must still fill the page area then.
TEST_F(LoginDialogTest, EveryPageIsLaidOutWhenItIsOpened)
{
    start(Installation());
    form->show();
    for (const QString &caption : {QStringLiteral("Login"), QStringLiteral("Settings")}) {
        SCOPED_TRACE(caption.toStdString());
        selectTab(caption);
        QWidget *page = form->PageControl->currentWidget();
        ASSERT_NE(page, nullptr);
        // The page must take the full size of the page area, not the size it had before it was
        // first opened.
        EXPECT_EQ(page->size(), form->PageControl->size());
        // Only direct children of the page are checked; each must lie inside the page and be wider
        // than a third of it.
        for (QWidget *field : page->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly)) {
            const QRect area = QRect(field->mapTo(page, QPoint()), field->size());
            EXPECT_TRUE(page->rect().contains(area)) << field->objectName().toStdString();
            EXPECT_GT(field->width(), page->width() / 3) << field->objectName().toStdString();
        }
    }
    EXPECT_GT(form->Edit_Login->width(), form->PageControl->width() / 2);
    EXPECT_GT(form->Edit_ProxyServer->width(), form->PageControl->width() / 3);
}

TEST_F(LoginDialogTest, LeavingSettingsSavesProxyAlternateServerAndSkin)
{
    start(Installation());
    form->show();
    selectTab(QStringLiteral("Settings"));
    // The default user file has the proxy disabled, so its fields only accept typing once Use
    // Proxy is ticked.
    clickCheckBox(form->CheckBox_UseProxy);
    QTest::keyClicks(form->Edit_ProxyServer, QStringLiteral("proxy.example"));
    QTest::keyClicks(form->Edit_ProxyPort, QStringLiteral("3128"));
    QTest::keyClicks(form->Edit_ProxyLogin, QStringLiteral("me"));
    QTest::keyClicks(form->Edit_ProxyPassword, QStringLiteral("secret"));
    QTest::keyClicks(form->Edit_ConfServer, QStringLiteral("conf.example"));
    QTest::keyClicks(form->Edit_ConfPort, QStringLiteral("8080"));
    choose(form->CB_Skin, 1);
    // Leaving the Settings page is what writes the user file read below.
    selectTab(QStringLiteral("Login"));

    const IXMLNodePtr saved = LoadXMLNodeFromFile(dir.filePath(QStringLiteral("user_loader_settings.xml")));
    const IXMLNodePtr proxy = saved->ChildNodes()->FindNode(QStringLiteral("proxy"));
    EXPECT_EQ(proxy->ReadAttribute(QStringLiteral("enabled")), QStringLiteral("true"));
    EXPECT_EQ(proxy->ReadAttribute(QStringLiteral("server")), QStringLiteral("proxy.example"));
    EXPECT_EQ(proxy->ReadAttribute(QStringLiteral("port")), QStringLiteral("3128"));
    EXPECT_EQ(proxy->ReadAttribute(QStringLiteral("login")), QStringLiteral("me"));
    // The clear password attribute stays empty; the password is kept only in stored_password,
    // ciphered with PasswordPhrase.
    EXPECT_EQ(proxy->ReadAttribute(QStringLiteral("password")), QString());
    EXPECT_EQ(DecodePassword(proxy->ReadAttribute(QStringLiteral("stored_password")), PasswordPhrase()),
              QStringLiteral("secret"));
    const IXMLNodePtr alternate = saved->ChildNodes()->FindNode(QStringLiteral("alternate_server"));
    EXPECT_EQ(alternate->ReadAttribute(QStringLiteral("server")), QStringLiteral("conf.example"));
    EXPECT_EQ(alternate->ReadAttribute(QStringLiteral("port")), QStringLiteral("8080"));
    EXPECT_EQ(saved->ReadAttribute(QStringLiteral("skin")), QStringLiteral("Dark"));
    // The shared HTTP client takes the proxy at once, with the port text parsed to the integer
    // 3128.
    const HttpClient &client = SharedDataProvider->HTTP.HTTP_Client;
    EXPECT_EQ(client.proxyServer, QStringLiteral("proxy.example"));
    EXPECT_EQ(client.proxyPort, 3128);
    EXPECT_EQ(client.proxyUsername, QStringLiteral("me"));
}

TEST_F(LoginDialogTest, LanguageSwitchRelocalisesTheDialogAndTheProgressDialog)
{
    start(Installation());
    form->show();
    // Index 1 is Deutsch from the main settings file.
    choose(form->CB_Language, 1);
    EXPECT_EQ(CurrentLanguageCode, QStringLiteral("de_DE"));
    EXPECT_EQ(form->Label_Username->text(), QStringLiteral("Benutzername"));
    EXPECT_EQ(selectedTab(), QStringLiteral("Anmeldung"));
    EXPECT_EQ(progress->Button_Break->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Serververbindung"));
    // The window title comes from the client file's title attribute, so it does not change with
    // the language.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zorvan Test"));
    EXPECT_TRUE(form->Label_Version->text().startsWith(QStringLiteral("Version des Ladeprogramms - ")));
    EXPECT_TRUE(form->Label_Version->text().endsWith(ExecutableVersion().VersionString()));

    choose(form->CB_Language, 0);
    // The version label is rebuilt on each switch: the English prefix followed by the executable's
    // version.
    EXPECT_EQ(form->Label_Version->text(), QStringLiteral("Loader version - ") + ExecutableVersion().VersionString());
    EXPECT_EQ(form->Label_Username->text(), QStringLiteral("Username"));
    EXPECT_EQ(progress->Button_Break->text(), QStringLiteral("Cancel"));
}

TEST_F(LoginDialogTest, SkinSwitchRecoloursTheLabels)
{
    start(Installation());
    // Taken before the switch, to prove that the Dark skin really changes the label's colour.
    const QColor defaultText = textColour(form->Label_Username);
    choose(form->CB_Skin, 1);
    // The expected colours are read straight from the Dark skin file, independent of the engine's
    // active copy.
    const TSkin dark = LoadSkinFile(SkinFileName(QStringLiteral("Dark")));
    EXPECT_NE(defaultText, dark.Text);
    EXPECT_EQ(textColour(form->Label_Username), dark.Text);
    EXPECT_EQ(textColour(form->Label_ForgotPassword), dark.Hyperlink);
    // PoweredBy sits on the content panel, so its colour is the contrast of the panel colour and
    // not a skin text colour.
    EXPECT_EQ(textColour(form->Label_PoweredBy), TForm_Zorvan::ContrastColor(dark.ContentPanel));
    EXPECT_EQ(form->Panel_Left->palette().color(QPalette::Window), dark.ContentPanel);
    EXPECT_EQ(form->palette().color(QPalette::Window), dark.Form);
    EXPECT_EQ(textColour(progress->Label_Status), dark.Text);
    // The controls take the skin's colours through the palette alone.
    EXPECT_EQ(form->Edit_Login->palette().color(QPalette::Base), dark.Field);
    EXPECT_EQ(form->Edit_Login->palette().color(QPalette::Text), dark.FieldText);
    EXPECT_EQ(form->Edit_Login->palette().color(QPalette::Disabled, QPalette::Text), dark.DisabledText);
    EXPECT_EQ(form->Edit_Login->palette().color(QPalette::Disabled, QPalette::Base), dark.DisabledField);
    EXPECT_EQ(form->Button_OK->palette().color(QPalette::Button), dark.Accent);
    EXPECT_EQ(form->Button_OK->palette().color(QPalette::ButtonText), dark.AccentText);
    // Disabled, the accent button looks like any other disabled button.
    EXPECT_EQ(form->Button_OK->palette().color(QPalette::Disabled, QPalette::ButtonText), dark.DisabledText);
    EXPECT_EQ(form->Button_OK->palette().color(QPalette::Disabled, QPalette::Button),
              QApplication::palette().color(QPalette::Disabled, QPalette::Button));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());

    // The error dialog is made by the first error and gets what Start and the skin set.
    ASSERT_EQ(ExistingForm_SmartException(), nullptr);
    // The first call creates the dialog, which then picks up the main window and the current skin.
    TForm_SmartException *errorDialog = Form_SmartException();
    EXPECT_EQ(errorDialog->MainWindow, form.get());
    EXPECT_TRUE(errorDialog->ApplicationInfo().startsWith(QStringLiteral("Zorvan ")));
    EXPECT_EQ(textColour(errorDialog->Label_Info), TForm_Zorvan::ContrastColor(dark.Form));
}

// A skin may still bring a style sheet; the next skin without one removes it.
TEST_F(LoginDialogTest, SkinStyleSheetIsOptional)
{
    start(Installation());
    QTemporaryDir skins;
    const QString withSheet = skins.filePath(QStringLiteral("Sheet.skinres"));
    QFile file(withSheet);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The C++ text writes a literal backslash-n, which the engine turns into a line break.
    // {skin_folder} becomes the skin file's absolute folder, as the expected sheet below shows.
    file.write("[Palette]\nText=#102030\nAccent=#405060\n[Skin]\nStyleSheet=QLabel { color: #102030; }\\nQPushButton "
               "{ border-image: url({skin_folder}/b.png); }\n");
    file.close();
    SkinEngine().LoadAndActivate(withSheet, QStringLiteral("UserSkin"));
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QLabel { color: #102030; }\nQPushButton { border-image: url(")
                                      + QFileInfo(withSheet).absolutePath() + QStringLiteral("/b.png); }"));
    EXPECT_EQ(SkinEngine().Skin().Accent, QColor(0x40, 0x50, 0x60));
    // The file's palette gives no Field colour, so the loaded skin leaves Field as an invalid
    // QColor.
    EXPECT_FALSE(SkinEngine().Skin().Field.isValid());
    // Dark has no style sheet, so activating it clears the sheet the previous skin set.
    SkinEngine().LoadAndActivate(SkinFileName(QStringLiteral("Dark")), QStringLiteral("UserSkin"));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(LoginDialogTest, MissingSkinFallsBackToDefault)
{
    Installation install;
    install.userAttributes = QStringLiteral("last_login=\"trader\" skin=\"NoSuchSkin\"");
    start(install);
    // The skin box is left without a selection, yet the Default skin's colours are active.
    EXPECT_EQ(form->CB_Skin->currentIndex(), -1);
    EXPECT_EQ(SkinEngine().Skin().Text, LoadSkinFile(SkinFileName(QStringLiteral("Default"))).Text);
}

// Without a user name a login stops at its first check, wherever it started.
TEST_F(LoginDialogTest, EnterAndTheLoginButtonStartALogin)
{
    start(Installation());
    form->show();
    QApplication::setActiveWindow(form.get());
    form->Edit_Login->clear();
    // Expected text from the current language's table, so the test does not depend on the English
    // wording.
    const QString expected = language->Get(QStringLiteral("PleaseInputUsername"));
    QString shown;
    answerMessageBox(shown);
    QTest::keyClicks(form->Edit_Password, QStringLiteral("pw"));
    QTest::keyClick(form->Edit_Password, Qt::Key_Return);
    EXPECT_EQ(shown, expected);

    shown.clear();
    answerMessageBox(shown);
    // Key_Enter, the keypad key, on the entry box's line edit must act like Return from the
    // password field.
    QTest::keyClick(form->CB_Entry->lineEdit(), Qt::Key_Enter);
    EXPECT_EQ(shown, expected);

    shown.clear();
    answerMessageBox(shown);
    form->Button_OK->click();
    EXPECT_EQ(shown, expected);
    // The login that stopped at the user name check did not switch the form into preview mode.
    EXPECT_FALSE(form->IsPreviewMode);
}

TEST_F(LoginDialogTest, ActivationFocusesPasswordOrLoginButton)
{
    start(Installation());
    form->show();
    QApplication::setActiveWindow(form.get());
    // The default user file names a last login, so activation focuses the empty password field;
    // once a password is filled in, it focuses the login button.
    form->FormActivate();
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_Password);
    form->Edit_Password->setText(QStringLiteral("pw"));
    form->FormActivate();
    EXPECT_EQ(QApplication::focusWidget(), form->Button_OK);
}

// Tab goes round the Login page and the strip and comes back; the arrows move along the strip.
TEST_F(LoginDialogTest, TabGoesRoundThePageAndTheStrip)
{
    start(Installation());
    form->show();
    QApplication::setActiveWindow(form.get());
    form->Edit_Login->setFocus();
    QStringList order;
    // At most 12 presses, stopping once the focus is back on Edit_Login. For the empty list,
    // value(-1) gives an empty string, so the first press always happens.
    for (int i = 0; i < 12 && order.value(order.size() - 1) != QStringLiteral("Edit_Login"); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("Edit_Password"), QStringLiteral("CheckBox_SavePassword"),
                                  QStringLiteral("Label_ForgotPassword"), QStringLiteral("CB_Entry"),
                                  QStringLiteral("CB_Language"), QStringLiteral("Button_OK"),
                                  QStringLiteral("TabControl"), QStringLiteral("Edit_Login")}));

    // Login, then Settings; Up stops at the first tab.
    ASSERT_EQ(tabs(), (QStringList{QStringLiteral("Login"), QStringLiteral("Settings")}));
    QTest::keyClick(form->TabControl, Qt::Key_Down);
    EXPECT_EQ(selectedTab(), QStringLiteral("Settings"));
    EXPECT_TRUE(form->TabSheet_Settings->isVisible());
    // The second Up is pressed while Login, the first tab, is already selected, and must leave it
    // selected.
    QTest::keyClick(form->TabControl, Qt::Key_Up);
    QTest::keyClick(form->TabControl, Qt::Key_Up);
    EXPECT_EQ(selectedTab(), QStringLiteral("Login"));
}

TEST_F(LoginDialogTest, WebStripOnlyWhenTheClientFileAsksForOne)
{
    // Set before start so that a client file asking for a strip can load the library from the
    // build folder.
    WebStripLibraryPath() = QStringLiteral(ZORVAN_BINARY_DIR "/libzorvan_webstrip.so");
    start(Installation());
    EXPECT_EQ(form->WebBrowser(), nullptr);
    EXPECT_FALSE(WebStripLoaded());
    // With no browser_window element, the library is not loaded and the dialog keeps its own
    // height of 512.
    EXPECT_EQ(form->height(), 512);
    TearDown();

    Installation install;
    install.clientChildren = QStringLiteral("<browser_window url=\"about:blank\" width=\"600\" height=\"90\"/>");
    start(install);
    ASSERT_NE(form->WebBrowser(), nullptr);
    EXPECT_TRUE(WebStripLoaded());
    EXPECT_EQ(form->WebBrowser()->objectName(), QStringLiteral("WebBrowser"));
    // The strip takes its width and height from the element, and the dialog grows by the strip's
    // 90 pixels above its own 512.
    EXPECT_EQ(form->size(), QSize(600, 90 + 512));
}

TEST(ContrastColorTest, WhiteUpToLuma128AndForNone)
{
    const struct {
        QColor colour;
        QColor expected;
    } cases[] = {
        {QColor(0, 0, 0), Qt::white},      {QColor(255, 255, 255), Qt::black}, {QColor(128, 128, 128), Qt::white},
        {QColor(129, 129, 129), Qt::black}, {QColor(31, 95, 168), Qt::white}, {QColor(), Qt::white},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TForm_Zorvan::ContrastColor(c.colour), c.expected) << c.colour.name().toStdString();
}

// Unfinished: the embedded form reports an exception before page 1 here.
TEST_F(LoginDialogTest, BuiltInRegistrationLogsInWithTheNewAccount)
{
    DemoRegistration demo(server);
    startWithBuiltInRegistration();
    // Whatever shows up modally is reported and dismissed; not the login's
    // progress dialog, which only its worker may close.
    QString modalText;
    // Every 50 ms, closes any modal dialog except the progress dialog and records its title, so
    // that a failed wait can print what appeared.
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (modal && !qobject_cast<TForm_Progress *>(modal)) {
            modalText += modal->windowTitle() + u'|';
            modal->done(0);
        }
    });
    dismiss.start(50);
    form->show();
    selectTab(QStringLiteral("Registration"));
    auto *registration = form->TabSheet_Registration->findChild<TForm_Registration *>();
    ASSERT_NE(registration, nullptr);
    // The registration form is filled in from the tab sheet; its page index counts up from 1 as
    // the service answers.
    ASSERT_TRUE(waitUntil([&] { return registration->PageIndex() == 1; })) << qPrintable(modalText);
    fillPersonalPage(*registration, QStringLiteral("ada@example.com"));
    click(registration->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return registration->PageIndex() == 2; }));
    typeDate(*registration, QStringLiteral("birth_date"), QStringLiteral("1990-05-04"));
    pick(*registration, QStringLiteral("country"), QStringLiteral("Germany"));
    tick(*registration, QStringLiteral("terms"));
    click(registration->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return registration->State() == rsRegistrateEnd; }));

    int logins = 0;
    // Counts clicks on the login button; the final page's back button is expected to start exactly
    // one login.
    QObject::connect(form->Button_OK, &QPushButton::clicked, [&] { ++logins; });
    click(registration->Button_Back); // "Start Trading"
    ASSERT_TRUE(waitUntil([&] { return logins == 1; }));
    // The login fields must hold the credentials the demo service created, on the Demo entry, with
    // Save Password ticked.
    EXPECT_EQ(form->Edit_Login->text(), QStringLiteral("demo1001"));
    EXPECT_EQ(form->Edit_Password->text(), QStringLiteral("pw7007x"));
    EXPECT_EQ(form->CB_Entry->currentText(), QStringLiteral("Demo"));
    EXPECT_TRUE(form->CheckBox_SavePassword->isChecked());
}

TEST_F(LoginDialogTest, ForgotPasswordOverTheServiceShowsItsErrorsAndResets)
{
    ResetService service;
    int codeRequests = 0;
    // Answers the code requests in turn: the first with 400 and a JSON message, the second with
    // the reset id r-2, and every later one with 503.
    server.route("POST", QStringLiteral("/api/passwords"), [&](const httplib::Request &req, httplib::Response &res) {
        service.note(req);
        ++codeRequests;
        if (codeRequests == 1) {
            res.status = 400;
            res.set_content(R"({"message": "There is no such user."})", "application/json");
        } else if (codeRequests == 2) {
            res.set_content(R"({"passwordResetID": "r-2", "message": "sent"})", "application/json");
        } else {
            res.status = 503;
        }
    });
    int resets = 0;
    // The first reset attempt is refused with 400 and a plain-text reason; every later attempt
    // succeeds.
    server.routePrefix("PUT", QStringLiteral("/api/passwords/"), [&](const httplib::Request &req, httplib::Response &res) {
        service.note(req);
        if (++resets == 1) {
            res.status = 400;
            res.set_content("The code is wrong.", "text/plain");
        } else {
            res.set_content(R"({"result": "ok"})", "application/json");
        }
    });
    Installation install;
    // The service URL carries no port; the port attribute supplies the test server's port.
    install.clientChildren = QStringLiteral("<reset_password enable=\"true\" url=\"http://127.0.0.1/api/\" port=\"%1\" "
                                            "protocol=\"http\"/>")
                                 .arg(server.port());
    // The &quot; entities and blanks make the stored last login a name with a leading and trailing
    // blank and a quoted word. The password is stored ciphered, so Start fills the password field
    // with it.
    install.userAttributes = QStringLiteral("last_login=\" ann &quot;x&quot; \" password=\"%1\"")
                                 .arg(EncodePassword(QStringLiteral("OldSecret1"), QStringLiteral("8.0275")));
    start(install);
    form->show();
    ASSERT_EQ(form->Edit_Password->text(), QStringLiteral("OldSecret1"));
    // The expected log line for a box whose text comes from the language table under the given id.
    const auto box = [&](const char *id) { return QStringLiteral("box: ") + language->Get(QString::fromLatin1(id)); };

    ModalUser user;
    const QString typedName = form->Edit_Login->text();
    // With the user name cleared, the link only warns and sends no request, as the empty bodies
    // check shows.
    form->Edit_Login->clear();
    QTest::mouseClick(form->Label_ForgotPassword, Qt::LeftButton);
    EXPECT_EQ(user.seen, QStringList{box("PleaseInputUsername")});
    EXPECT_TRUE(service.bodies.isEmpty());

    // 400 with a JSON message: that sentence, and no reset dialog.
    user.seen.clear();
    QTest::keyClicks(form->Edit_Login, typedName);
    QTest::mouseClick(form->Label_ForgotPassword, Qt::LeftButton);
    EXPECT_EQ(user.seen, QStringList{QStringLiteral("box: There is no such user.")});

    // The code comes; the service refuses the first code (400 in plain text):
    // the dialog opens again with the code selected and the new password kept.
    user.seen.clear();
    // The first input is fully typed and refused. The second showing keeps the password, so only
    // the corrected code is given.
    user.resetInputs = {{QStringLiteral("000"), QStringLiteral("Secret123")}, {QStringLiteral("123456"), {}}};
    QTest::mouseClick(form->Label_ForgotPassword, Qt::LeftButton);
    EXPECT_EQ(user.seen, (QStringList{box("VerificationCodeSent"), QStringLiteral("reset dialog"),
                                      QStringLiteral("box: The code is wrong."),
                                      QStringLiteral("reset dialog again: 000 selected in focus, Secret123 kept"),
                                      box("PasswordSuccessfullyReset")}));
    // The old password is wrong now: neither typed in nor stored any more.
    EXPECT_TRUE(form->Edit_Password->text().isEmpty());
    // Read from disk, so the check covers the saved file and not just the loaded settings.
    const IXMLNodePtr saved = LoadXMLNodeFromFile(dir.filePath(QStringLiteral("user_loader_settings.xml")));
    EXPECT_TRUE(saved->ReadAttribute(QStringLiteral("password")).isEmpty());

    // The next request fails on the way: it shows nothing and never uses the
    // id the earlier answer gave.
    user.seen.clear();
    // This third request gets 503: no box is shown, and the log of bodies below shows that no PUT
    // follows with the earlier id r-2.
    QTest::mouseClick(form->Label_ForgotPassword, Qt::LeftButton);
    EXPECT_EQ(user.seen, QStringList());

    // The user name goes as typed, blanks and quote included, escaped.
    const QString forgot = QStringLiteral(R"(POST /api/passwords { "username": " ann \"x\" " })");
    // The reset id appears both in the path and in the body.
    const auto reset = [](const char *id, const char *code, const char *password) {
        return QStringLiteral(R"(PUT /api/passwords/%1 { "code": "%2", "passwordResetID": "%1", "password": "%3" })")
            .arg(QLatin1StringView(id), QLatin1StringView(code), QLatin1StringView(password));
    };
    // Five requests in order: two code requests, two reset attempts with id r-2 and the same new
    // password, then the request that failed.
    EXPECT_EQ(service.bodies, (QStringList{forgot, forgot, reset("r-2", "000", "Secret123"),
                                           reset("r-2", "123456", "Secret123"), forgot}));
}

TEST_F(LoginDialogTest, ForgotPasswordWithoutTheServiceAsksTheTradingServer)
{
    QString configQuery;
    QString reminderTarget;
    std::mutex lock;
    // The entry server answers with key=value lines separated by CRLF. ServerPort, DASPath and
    // DBAlias tell the dialog where to send the reminder and which schema to name.
    server.route(QStringLiteral("/config"), [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard guard(lock);
        configQuery = QString::fromStdString(req.get_param_value("entry"));
        res.set_content(QStringLiteral("update_url=x\r\ncodebase=http://127.0.0.1/base/\r\nServerPort=%1\r\n"
                                       "DASPath=/das/\r\nDBAlias=live\r\n")
                            .arg(server.port())
                            .toStdString(),
                        "text/plain");
    });
    server.route(QStringLiteral("/das/resend_password"), [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard guard(lock);
        reminderTarget = QString::fromStdString(req.target);
        res.set_content(R"(<answer message="A reminder was sent to ann."/>)", "text/xml");
    });
    Installation install;
    // main_server points the dialog at the test server's /config route in place of the main file's
    // entry server.
    install.clientAttributes = QStringLiteral("main_server=\"%1\"").arg(server.url(QStringLiteral("/config")));
    start(install);
    form->show();
    // Index 1 picks the Real entry, sent as entry=real, and the German language, sent as
    // lang=de_DE.
    choose(form->CB_Entry, 1);
    choose(form->CB_Language, 1);

    ModalUser user;
    form->Edit_Login->setText(QStringLiteral("ann&co"));
    // This time from the keyboard: Tab from the check box before the link, then Space.
    QApplication::setActiveWindow(form.get());
    form->CheckBox_SavePassword->setFocus();
    QTest::keyClick(form->CheckBox_SavePassword, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form->Label_ForgotPassword);
    QTest::keyClick(form->Label_ForgotPassword, Qt::Key_Space);
    EXPECT_EQ(user.seen, QStringList{QStringLiteral("box: A reminder was sent to ann.")});
    EXPECT_EQ(configQuery, QStringLiteral("real"));
    // The DBAlias value goes as schema$, with $ encoded as %24, and the & in the typed login is
    // sent as %26.
    EXPECT_EQ(reminderTarget, QStringLiteral("/das/resend_password?schema%24=live&login_id=ann%26co&lang=de_DE"));
}

// Enter logs in from the user name, password, account type and language
// boxes only: not from the tab strip on any page, nor from a Settings box.
TEST_F(LoginDialogTest, EnterLogsInOnlyFromTheFourControls)
{
    Installation install;
    install.clientChildren = QStringLiteral("<preview_mode entry=\"demo\" login=\"p\" password=\"p\"/>");
    start(install);
    form->show();
    QApplication::setActiveWindow(form.get());
    form->Edit_Login->clear();
    ModalUser user;
    const QString warning = QStringLiteral("box: ") + language->Get(QStringLiteral("PleaseInputUsername"));
    // Presses both Return and keypad Enter on each control, so a control that starts a login
    // yields two warnings. settle lets ModalUser answer them before the log is returned.
    const auto pressEnter = [&](const QString &page, QWidget *control) {
        user.seen.clear();
        selectTab(page);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Return);
        QTest::keyClick(control, Qt::Key_Enter);
        LoginDialogTest::settle();
        return user.seen;
    };
    for (QWidget *control : std::initializer_list<QWidget *>{form->Edit_Login, form->Edit_Password,
                                                             form->CB_Entry->lineEdit(), form->CB_Language})
        EXPECT_EQ(pressEnter(QStringLiteral("Login"), control), (QStringList{warning, warning}))
            << control->objectName().toStdString();
    // The strip must ignore Enter on every page, Preview included.
    for (const QString &page : {QStringLiteral("Preview"), QStringLiteral("Login"), QStringLiteral("Settings")})
        EXPECT_EQ(pressEnter(page, form->TabControl), QStringList()) << page.toStdString();
    EXPECT_EQ(pressEnter(QStringLiteral("Settings"), form->Edit_ProxyServer), QStringList());
    EXPECT_FALSE(form->IsPreviewMode);
}

// Settings edits reach the user file however the user goes on: leaving the
// page, closing or hiding the dialog, or a login started meanwhile.
TEST_F(LoginDialogTest, SettingsEditsAreSavedWhereverTheUserGoesNext)
{
    // Each way of moving on is applied after an edit on the Settings page; the last one clears the
    // login so that the login stops at its first check.
    const std::pair<const char *, std::function<void(TForm_Zorvan &)>> ways[] = {
        {"page left", [](TForm_Zorvan &f) { f.TabControl->setCurrentIndex(0); }},
        {"dialog closed", [](TForm_Zorvan &f) { f.close(); }},
        {"dialog hidden", [](TForm_Zorvan &f) { f.hide(); }},
        // Without a user name: the login stops at its first check.
        {"login started", [](TForm_Zorvan &f) {
             f.Edit_Login->clear();
             f.Button_OK->click();
         }},
    };
    // Each way starts fresh, and ModalUser answers the warning the login way raises.
    for (const auto &[name, goOn] : ways) {
        SCOPED_TRACE(name);
        start(Installation());
        form->show();
        ModalUser user;
        selectTab(QStringLiteral("Settings"));
        QTest::keyClicks(form->Edit_ConfServer, QStringLiteral("conf.example"));
        goOn(*form);
        // Read from disk, so only an actual save passes.
        const IXMLNodePtr saved = LoadXMLNodeFromFile(dir.filePath(QStringLiteral("user_loader_settings.xml")));
        EXPECT_EQ(saved->ChildNodes()->FindNode(QStringLiteral("alternate_server"))->ReadAttribute(QStringLiteral("server")),
                  QStringLiteral("conf.example"));
        TearDown();
    }
}

// Only ports can be typed: digits of 1 to 65535; a stored value that is no
// port is not shown and so not saved back.
TEST_F(LoginDialogTest, PortFieldsTakeOnlyPorts)
{
    Installation install;
    install.proxyEnabled = QStringLiteral("true");
    start(install);
    form->show();
    selectTab(QStringLiteral("Settings"));
    const struct {
        const char *typed;
        const char *shown;
    } cases[] = {{"80ab80", "8080"}, {"99999999", "9999"}, {"065535", "65535"}, {"65536", "6553"}, {"1", "1"}};
    for (QLineEdit *port : {form->Edit_ProxyPort, form->Edit_ConfPort}) {
        for (const auto &c : cases) {
            port->clear();
            QTest::keyClicks(port, QString::fromLatin1(c.typed));
            EXPECT_EQ(port->text(), QString::fromLatin1(c.shown)) << c.typed;
        }
    }
    // The configuration port now holds 1, so Backspace empties it while the proxy port keeps its
    // 1.
    QTest::keyClick(form->Edit_ConfPort, Qt::Key_Backspace);
    selectTab(QStringLiteral("Login"));
    const IXMLNodePtr saved = LoadXMLNodeFromFile(dir.filePath(QStringLiteral("user_loader_settings.xml")));
    EXPECT_EQ(saved->ChildNodes()->FindNode(QStringLiteral("proxy"))->ReadAttribute(QStringLiteral("port")),
              QStringLiteral("1"));
    EXPECT_EQ(saved->ChildNodes()->FindNode(QStringLiteral("alternate_server"))->ReadAttribute(QStringLiteral("port")),
              QString());
    TearDown();

    // create rewrites the user file with an empty proxy port, so the field starts empty.
    start(Installation());
    EXPECT_TRUE(form->Edit_ProxyPort->text().isEmpty());
}

// The proxy password is kept like the login password; a clear one an older
// version wrote is read once and stored ciphered at once.
TEST_F(LoginDialogTest, ProxyPasswordIsNeverStoredInTheClear)
{
    Installation install;
    install.proxyEnabled = QStringLiteral("true");
    create(install);
    // As an older version's file is read: the password in the clear.
    GetProxyNodeOf(UserSettings)->WriteAttribute(QStringLiteral("password"), QStringLiteral("old secret"));
    form->Start();
    form->show();
    EXPECT_EQ(form->Edit_ProxyPassword->text(), QStringLiteral("old secret"));
    EXPECT_EQ(SharedDataProvider->HTTP.HTTP_Client.proxyPassword, QStringLiteral("old secret"));
    const auto storedProxy = [this] {
        return GetProxyNodeOf(LoadXMLNodeFromFile(dir.filePath(QStringLiteral("user_loader_settings.xml"))));
    };
    // Start has already rewritten the file: the clear attribute is empty and the password is kept
    // only ciphered.
    EXPECT_EQ(storedProxy()->ReadAttribute(QStringLiteral("password")), QString());
    EXPECT_EQ(DecodePassword(storedProxy()->ReadAttribute(QStringLiteral("stored_password")), PasswordPhrase()),
              QStringLiteral("old secret"));

    selectTab(QStringLiteral("Settings"));
    form->Edit_ProxyPassword->clear();
    QTest::keyClicks(form->Edit_ProxyPassword, QStringLiteral("new secret"));
    selectTab(QStringLiteral("Login"));
    // The raw file is read as text, so no part of either password may appear anywhere in it.
    const QString file = QString::fromUtf8([this] {
        QFile f(dir.filePath(QStringLiteral("user_loader_settings.xml")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    EXPECT_FALSE(file.contains(QStringLiteral("secret"))) << file.toStdString();
    EXPECT_EQ(DecodePassword(storedProxy()->ReadAttribute(QStringLiteral("stored_password")), PasswordPhrase()),
              QStringLiteral("new secret"));
    EXPECT_EQ(SharedDataProvider->HTTP.HTTP_Client.proxyPassword, QStringLiteral("new secret"));
}

// An icon file that is there but cannot be read leaves the application
// without an icon; one that is no icon still stops the start.
TEST_F(LoginDialogTest, UnreadableIconClearsTheIconAndAnInvalidOneStopsTheStart)
{
    create(Installation());
    QApplication::setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    // Opens, but every read fails (as root too, where permissions would not stop it).
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), dir.filePath(QStringLiteral("main_icon.ico"))));
    // The unreadable icon is not an error: Start goes on and the window icon set above is cleared.
    EXPECT_NO_THROW(form->Start());
    EXPECT_TRUE(QApplication::windowIcon().isNull());
    TearDown();

    create(Installation());
    // The link from the first half is removed first, since writing through it would follow it to
    // /proc/self/mem.
    QFile::remove(dir.filePath(QStringLiteral("main_icon.ico")));
    write(QStringLiteral("main_icon.ico"), QStringLiteral("no icon"));
    // A readable file that is no icon makes Start throw.
    EXPECT_THROW(form->Start(), Exception);
}

// Fixed-size windows offer no maximize button and keep their size; titles are
// the dialogs' own, without the application's name appended by the window system.
TEST_F(LoginDialogTest, FixedSizeWindowsAndTheirTitles)
{
    start(Installation());
    TForm_Updater updater;
    // Each window is shown before checking, then hidden again.
    const auto expectFixed = [](QWidget *window) {
        SCOPED_TRACE(window->objectName().toStdString());
        window->show();
        EXPECT_TRUE(window->windowFlags() & Qt::CustomizeWindowHint) << "else the window system adds its buttons";
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_EQ(window->size(), window->minimumSize());
        window->hide();
    };
    expectFixed(form.get());
    expectFixed(resetDialog.get());
    expectFixed(&updater);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zorvan Test"));
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("Zorvan Test"));
    // A display name once set is appended to every title that does not end in it.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

// --- Screen reader and keyboard ------------------------------------------

// Every page's controls are named as the eye reads them, in English and in
// German after a switch; links are links, the strip's current tab selected.
TEST_F(LoginDialogTest, EveryControlIsNamedAsItsLabelInBothLanguages)
{
    Installation install;
    install.clientAttributes = QStringLiteral("show_offline_mode=\"true\"");
    install.clientChildren = QStringLiteral("<preview_mode/><registration type=\"web\" url=\"http://127.0.0.1:1/\"/>");
    start(install);
    form->show();
    // Code 0 is English and 1 German, as listed in the main settings file.
    for (const int code : {0, 1}) {
        choose(form->CB_Language, code);
        for (int tab = 0; tab < form->TabControl->count(); ++tab) {
            form->TabControl->setCurrentIndex(tab);
            SCOPED_TRACE(selectedTab().toStdString());
            // NameProblems lists every control whose accessible name does not match its label;
            // every page must give an empty list.
            EXPECT_EQ(NameProblems(form.get()), QStringList());
            QAccessibleInterface *strip = QAccessible::queryAccessibleInterface(form->TabControl);
            EXPECT_EQ(strip->role(), QAccessible::PageTabList);
            ASSERT_EQ(strip->childCount(), form->TabControl->count());
            for (int i = 0; i < strip->childCount(); ++i) {
                EXPECT_EQ(strip->child(i)->role(), QAccessible::PageTab);
                // Only the current tab reports itself as selected.
                EXPECT_EQ(strip->child(i)->state().selected, i == tab);
            }
        }
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form->Edit_Login)->text(QAccessible::Name),
              QStringLiteral("Benutzername"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form->CB_Entry)->text(QAccessible::Name),
              form->Label_AccountType->text());
    for (QLabel *link : {form->Label_ForgotPassword, form->Label_URL}) {
        QAccessibleInterface *linkInterface = QAccessible::queryAccessibleInterface(link);
        EXPECT_EQ(linkInterface->role(), QAccessible::Link);
        EXPECT_EQ(linkInterface->text(QAccessible::Name), link->text());
    }
}

// Down and Up along the strip keep the focus there, even onto the built-in
// registration whose pages arrive meanwhile; a click puts it in the page.
TEST_F(LoginDialogTest, ArrowsKeepTheFocusOnTheStripAClickMovesItIntoThePage)
{
    DemoRegistration demo(server);
    startWithBuiltInRegistration();
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The strip takes the focus as Tab would give it, before the arrows are pressed.
    form->TabControl->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->TabControl, Qt::Key_Down);
    ASSERT_EQ(selectedTab(), QStringLiteral("Registration"));
    auto *registration = form->TabSheet_Registration->findChild<TForm_Registration *>();
    ASSERT_NE(registration, nullptr);
    // The registration pages arrive from the service while the focus stays on the strip.
    ASSERT_TRUE(waitUntil([&] { return registration->PageIndex() == 1; }));
    EXPECT_EQ(QApplication::focusWidget(), form->TabControl);
    QTest::keyClick(form->TabControl, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), form->TabControl);

    const auto clickTab = [&](const QString &caption) {
        const QRect tab = form->TabControl->tabRect(tabs().indexOf(caption));
        QTest::mouseClick(form->TabControl, Qt::LeftButton, {}, tab.center());
        QApplication::processEvents();
    };
    clickTab(QStringLiteral("Settings"));
    // A click on a tab moves the focus into the page, here to its first control.
    EXPECT_EQ(QApplication::focusWidget(), form->CheckBox_UseProxy);
    // With the login field empty, opening the Login page focuses that field.
    form->Edit_Login->clear();
    clickTab(QStringLiteral("Login"));
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_Login);
    clickTab(QStringLiteral("Registration"));
    // Looked up again instead of reusing the pointer from before.
    registration = form->TabSheet_Registration->findChild<TForm_Registration *>();
    ASSERT_NE(registration, nullptr);
    ASSERT_TRUE(waitUntil([&] { return registration->PageIndex() == 1; }));
    // The focus may reach the page only after its fields arrive, so the test waits for it to leave
    // the strip.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != form->TabControl; }));
    EXPECT_EQ(QApplication::focusWidget(), editorOf(*registration, QStringLiteral("first_name"))->InputControl());
}

// The desktop prefers dark (the settings portal says so): a user who never
// chose a skin gets the dark one; a chosen skin and a light desktop keep theirs.
TEST_F(LoginDialogTest, TheDesktopsDarkPreferenceChoosesTheDarkSkinUnlessTheUserChose)
{
    TestSessionBus bus;
    // The test needs a private session bus; without the daemon it is skipped instead of failing.
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps)";
    FakePortal portal;
    ASSERT_TRUE(bus.registerPortal(portal));
    // Points the colour-scheme query at the private bus where the fake portal answers.
    ColorSchemeBusAddress() = bus.address();
    const struct {
        // Portal colour-scheme values: 1 prefers dark, 2 prefers light, 0 has no preference. Only
        // 1 with no stored skin gives Dark.
        uint scheme;
        QString userAttributes;
        QString expected;
    } cases[] = {
        {1, QStringLiteral("last_login=\"trader\""), QStringLiteral("Dark")},
        {1, QStringLiteral("last_login=\"trader\" skin=\"Default\""), QStringLiteral("Default")},
        {2, QStringLiteral("last_login=\"trader\""), QStringLiteral("Default")},
        {0, QStringLiteral("last_login=\"trader\""), QStringLiteral("Default")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.userAttributes.toStdString() + " scheme " + std::to_string(c.scheme));
        portal.scheme = c.scheme;
        Installation install;
        install.userAttributes = c.userAttributes;
        start(install);
        auto *query = form->findChild<TColorSchemeQuery *>();
        // When Start made a query, the test waits for its answer, and then processEvents lets the
        // handling of the answer run before the skin box is checked.
        if (query) {
            QSignalSpy answered(query, &TColorSchemeQuery::Answered);
            ASSERT_TRUE(answered.wait(5000));
            QApplication::processEvents();
        }
        EXPECT_EQ(form->CB_Skin->currentText(), c.expected);
        TearDown();
    }
    // Cleared so that later tests do not send their queries to this bus.
    ColorSchemeBusAddress().clear();
}
