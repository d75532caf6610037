// Logins end to end: the dialog driven as a user drives it, against the
// loopback server carrying the demo update, with a terminal that records the
// hand-over variable it was started with.
#include "loader/LoaderSettings.h"
#include "loader/LoginFlow.h"
#include "loader/PasswordCipher.h"
#include "loader/VersionUtils.h"
#include "platform/Exceptions.h"
#include "server/HTTPDataProvider.h"
#include "tests/errors/PrintQString.h"
#include "loader/VerticalTabBar.h"
#include "tests/loader_forms/LoginRig.h"
#include "tests/support/TestProxy.h"
#include "xml/TrevixXMLNode.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Registration keys that the expected hand-over carries after the credentials and before the
// loader path, in the order loaderKeys lays them out. Every line ends in CRLF, so comparing the
// whole text against what the terminal received is exact. The entries list gives the two account
// types, Demo and Real, that the typed-entry tests match against.
const QString registrationKeys = QStringLiteral(
    "registration_type=web\r\nregistration_url=http://reg.example/\r\nregistration_provider=p1\r\n"
    "entries=<entries><entry name=\"Demo\" value=\"demo\"/><entry name=\"Real\" value=\"real\"/></entries>\r\n"
    "registration_show_user_credentials=true\r\n");

// The exact text of the error box for an offline start that finds no usable client folder. Tests
// compare it whole, so it must match character for character, including the typographic
// apostrophe.
QString offlineMessage()
{
    return QStringLiteral("Off-line mode is not available either because your haven\u2019t logged in before.");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile::open does not create missing directories, so the parent folder is made first. A
    // nested path such as APP#OLD/terminal/zorvan_terminal works this way.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion inside a void helper only returns from the helper, so the calling test
    // goes on and fails later on the missing file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// gtest builds a new fixture for each TEST_F, so each test starts from its own LoginRig. Tests
// that need several independent starts inside one test build a local LoginRig named fresh instead.
class LoginFlowTest : public ::testing::Test {
protected:
    // The hand-over the rig's installation gives for settingsAnswer(), from the
    // loader's keys on.
    QString loaderKeys(const QString &credentials, const QString &entry) const
    {
        // Builds the tail of the expected hand-over: language, skin and skins list, then the given
        // credential lines, the registration keys, the loader path, office_id and entry. The
        // loader path is this test binary's own path. For example, loaderKeys("login=a\r\n",
        // "demo") ends in "office_id=office-7\r\nentry=demo\r\n".
        return QStringLiteral("Language=en_US\r\nskin=Default\r\n"
                              "skins=<skins><skin name=\"Default\" value=\"Default\"/><skin name=\"Dark\" "
                              "value=\"Dark\"/></skins>\r\n")
               + credentials + registrationKeys + QStringLiteral("loader=")
               + QCoreApplication::applicationFilePath() + QStringLiteral("\r\noffice_id=office-7\r\nentry=")
               + entry + QStringLiteral("\r\n");
    }
    QString serverKeys(bool withPrivateIndex = true) const
    {
        // The server keys come first in the hand-over, as the settings answer sends them.
        QString text = QString::fromUtf8(rig.settingsAnswer(withPrivateIndex));
        // The tests expect the hand-over without the Country line. LoaderKeysLeaveOneLineOrNone
        // shows an empty value removing every line of a key, whatever its letter case.
        return text.remove(QStringLiteral("Country=DE\r\n"));
    }
    QString appFolder() const
    {
        // Only directories named APP#* count as installed clients under the cache root.
        const QStringList folders = QDir(rig.cacheRoot()).entryList({QStringLiteral("APP#*")}, QDir::Dirs);
        // The result is empty both when there is no folder and when there are several, so a
        // non-empty result also proves that no second client folder was made. It carries a
        // trailing slash so file names can be appended directly.
        return folders.size() == 1 ? rig.cacheRoot() + folders.first() + QLatin1Char('/') : QString();
    }
    // A login that must end with the terminal started; its hand-over.
    QString loginAndWait(const QString &user, const QString &password)
    {
        // An empty result from waitForTerminal means no terminal started within its wait; tests
        // that expect a start check for non-empty or for the exact text.
        rig.typeAndPressEnter(user, password);
        return rig.waitForTerminal();
    }

    // Owns the dialog, the loopback server, the recorded message boxes and the cache folders for
    // one test.
    LoginRig rig;
};

} // namespace

TEST_F(LoginFlowTest, FirstLoginInstallsAndStartsTheTerminalSecondDownloadsNothing)
{
    // Registers the settings answer that the loopback server returns for the entry "demo".
    rig.answer(QStringLiteral("demo"), rig.settingsAnswer());
    rig.start();
    // The user name's surrounding spaces are trimmed in the hand-over ("  trader " becomes
    // "trader"), while the password " p w" reaches it unchanged, spaces included.
    EXPECT_EQ(loginAndWait(QStringLiteral("  trader "), QStringLiteral(" p w")),
              serverKeys() + loaderKeys(QStringLiteral("login=trader\r\npassword= p w\r\n"), QStringLiteral("demo")));
    EXPECT_EQ(rig.dialogs.shown, QStringList());
    // The rig's process counter reads one after the first completed login.
    EXPECT_EQ(rig.processEnds, 1);
    // The dialog hides once the terminal starts; the second login below shows it again first.
    EXPECT_FALSE(rig.form->isVisible());

    const QString folder = appFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("index.xml")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("readme.txt"))) << "a .gz download is unpacked";
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("terminal/help/index.txt"))) << "a .7z archive is extracted";
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("terminal/branding.txt"))) << "the private index is merged";
    const QString user = rig.userFile();
    // The user file keeps the user name as typed, spaces included, unlike the hand-over.
    EXPECT_TRUE(user.contains(QStringLiteral("last_login=\"  trader \""))) << user.toStdString();
    EXPECT_TRUE(user.contains(QStringLiteral("last_entry=\"Demo\"")));
    // An empty stored password attribute is what an unticked Save Password leaves.
    EXPECT_TRUE(user.contains(QStringLiteral("password=\"\""))) << "Save Password is not ticked";

    // Requests are counted from here, so only the second login's traffic is measured.
    const int before = rig.server.totalRequestCount();
    // The first login hid the dialog, so it has to be shown before typing again.
    rig.form->show();
    EXPECT_FALSE(loginAndWait(QStringLiteral("trader"), QStringLiteral("pw")).isEmpty());
    EXPECT_EQ(rig.server.totalRequestCount() - before, 3) << "settings, public and private index, no file";
    EXPECT_EQ(rig.processEnds, 2);
}

TEST_F(LoginFlowTest, SavedPasswordProxyAndRepeatedKeysReachTheTerminalOnce)
{
    // A proxy that requires Basic authentication with the user pl and the password pp, matching
    // the proxy settings below.
    TestProxy proxy(TestProxy::Scheme::Basic, "pl", "pp");
    LoginSetup setup;
    // The loopback proxy's port is only known at run time, so it is filled in here.
    setup.proxy = QStringLiteral("enabled=\"true\" server=\"127.0.0.1\" port=\"%1\" login=\"pl\" password=\"pp\"")
                      .arg(proxy.port());
    // Five lines are added to the answer: two password lines, Country, preview_mode and login. The
    // expected hand-over keeps one login line holding the typed user name. The password, Country
    // and preview_mode lines leave no line of their own, and the typed password is empty.
    rig.answer(QStringLiteral("demo"), rig.settingsAnswer(false) + "password=server\r\nCountry=FR\r\npassword=again\r\n"
                                           "preview_mode=yes\r\nlogin=server\r\n");
    rig.start(setup);
    // Ticked before the login so the empty password is still stored, as checked at the end.
    rig.form->CheckBox_SavePassword->setChecked(true);
    // The proxy keys sit after "Country" in the loader's order; the server's
    // repeated keys leave one line each, the loader's value.
    const QString received = loginAndWait(QStringLiteral("trader"), QString());
    EXPECT_EQ(received, serverKeys(false) + QStringLiteral("login=trader\r\n")
                            + loaderKeys(QStringLiteral("proxy_server=127.0.0.1\r\nproxy_port=%1\r\n"
                                                        "proxy_login=pl\r\nproxy_password=pp\r\n")
                                             .arg(proxy.port()),
                                         QStringLiteral("demo")));
    EXPECT_EQ(rig.dialogs.shown, QStringList());
    // Equal counts mean every request the server saw passed through the proxy.
    EXPECT_EQ(proxy.forwardedCount(), rig.server.totalRequestCount()) << "settings, index and downloads all by proxy";
    // The user settings file is read as XML straight from disk, so the test checks what was
    // written and not the dialog's state.
    const IXMLNodePtr user = LoadXMLNodeFromFile(UserSettingsFileName);
    // The older version's clear proxy password is stored ciphered since the start.
    const IXMLNodePtr storedProxy = user->ChildNodes()->FindNode(QStringLiteral("proxy"));
    EXPECT_EQ(storedProxy->ReadAttribute(QStringLiteral("password")), QString());
    // Decoding stored_password with the loader's phrase must give back pp.
    EXPECT_EQ(DecodePassword(storedProxy->ReadAttribute(QStringLiteral("stored_password")), PasswordPhrase()),
              QStringLiteral("pp"));
    // With Save Password ticked, even an empty password is stored as a non-empty ciphertext, which
    // decodes to the empty string.
    const QString stored = user->ReadAttribute(QStringLiteral("password"));
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_EQ(DecodePassword(stored, PasswordPhrase()), QString());
}

TEST_F(LoginFlowTest, ConfigurationServersAreTriedInTurn)
{
    // Each case chooses which configuration servers fail: the client's main server, the first
    // entry server, and whether an alternate server is given.
    struct Case {
        const char *name;
        QString mainServer;
        bool firstEntryServerDead;
        bool alternate;
    };
    // Nothing listens on port 1 of the loopback address in these tests, so a request there fails
    // and the loader must move on.
    const QString dead = QStringLiteral("http://127.0.0.1:1/config");
    for (const Case &c : {Case{"client main server fails, entry server answers", dead, false, false},
                          Case{"only the alternate server answers", QString(), true, true}}) {
        SCOPED_TRACE(c.name);
        LoginRig fresh;
        fresh.answer(QStringLiteral("demo"), fresh.settingsAnswer());
        LoginSetup setup;
        // An empty main_server attribute, as in the second case, leaves the entry servers to try
        // first.
        setup.clientAttributes = QStringLiteral("max_entries=\"5\" main_server=\"") + c.mainServer + QStringLiteral("\"");
        if (c.firstEntryServerDead)
            setup.entryServers = QStringLiteral("<server url=\"http://127.0.0.1:1/config?x=1\"/>");
        if (c.alternate)
            setup.alternateServer = QStringLiteral("server=\"127.0.0.1\" port=\"%1\"").arg(fresh.server.port());
        fresh.start(setup);
        fresh.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
        EXPECT_FALSE(fresh.waitForTerminal().isEmpty());
        EXPECT_EQ(fresh.dialogs.shown, QStringList());
        // Only the server that answered saw a request, and it was asked for "demo" once.
        EXPECT_EQ(fresh.askedEntries(), QStringList{QStringLiteral("demo")});
    }
}

TEST_F(LoginFlowTest, EveryServerFailingShowsTheLastOnesErrorAndKeepsTheUserFile)
{
    LoginSetup setup;
    // Both entry servers point at the dead port, so every attempt fails.
    setup.entryServers = QStringLiteral("<server url=\"http://127.0.0.1:1/a\"/><server url=\"http://127.0.0.1:1/b\"/>");
    rig.start(setup);
    rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
    ASSERT_EQ(rig.dialogs.shown.size(), 1);
    // The box shows the language text for ServerConnectionError from the last server tried.
    EXPECT_EQ(rig.dialogs.shown[0], QStringLiteral("error: ") + rig.language->Get(QStringLiteral("ServerConnectionError")));
    // The user file is written before any request, so it keeps the login even though every server
    // failed.
    EXPECT_TRUE(rig.userFile().contains(QStringLiteral("last_login=\"trader\"")));
    EXPECT_EQ(rig.processEnds, 0);
    EXPECT_TRUE(rig.form->isVisible());
}

TEST_F(LoginFlowTest, PreviewLoginNeedsNoUserName)
{
    rig.answer(QStringLiteral("demo"), rig.settingsAnswer());
    rig.start();
    // The user name is cleared and a password typed, to show that Preview needs neither.
    rig.form->Edit_Login->clear();
    rig.form->Edit_Password->setText(QStringLiteral("typed"));
    ASSERT_EQ(rig.form->PageControl->currentWidget(), rig.form->TabSheet_Preview) << "a first visit opens Preview";
    QTest::mouseClick(rig.form->Button_Preview, Qt::LeftButton);
    // The hand-over carries the preview user, password and preview_mode, and the typed password
    // "typed" does not appear.
    EXPECT_EQ(rig.waitForTerminal(),
              serverKeys()
                  + loaderKeys(QStringLiteral("login=preview\r\npassword=preview-pw\r\npreview_mode=yes\r\n"),
                               QStringLiteral("demo")));
    EXPECT_TRUE(rig.form->IsPreviewMode);
    // Preview stores an empty last login, not the preview user's name.
    EXPECT_TRUE(rig.userFile().contains(QStringLiteral("last_login=\"\"")));
}

TEST_F(LoginFlowTest, MissingAccountTypeOrUserNameOnlyWarns)
{
    rig.start();
    const QString before = rig.userFile();
    // A user name of spaces only counts as missing.
    rig.typeAndPressEnter(QStringLiteral("   "), QStringLiteral("pw"));
    rig.form->Edit_Login->setText(QStringLiteral("trader"));
    // An account type of one space counts as missing too, and it gives the same
    // PleaseInputUsername warning.
    rig.form->CB_Entry->setEditText(QStringLiteral(" "));
    QTest::mouseClick(rig.form->Button_OK, Qt::LeftButton);
    const QString warning = QStringLiteral("box: ") + rig.language->Get(QStringLiteral("PleaseInputUsername"));
    EXPECT_EQ(rig.dialogs.shown, (QStringList{warning, warning}));
    // Neither warning writes the user file or sends a request.
    EXPECT_EQ(rig.userFile(), before);
    EXPECT_EQ(rig.server.totalRequestCount(), 0);
}

TEST_F(LoginFlowTest, TypedAccountTypesAndMaxEntries)
{
    struct Case {
        const char *name;
        QString maxEntries;
        QString userEntries;
        QString typed;
        QStringList expectedUserEntries; // name=value
    };
    const QString one = QStringLiteral("<entry name=\"Mine\" value=\"mine\"/>");
    for (const Case &c : {
             // The client lists Demo/demo and Real/real. With max_entries 2 and one user entry
             // Mine, typing "real" matches the listed name Real ignoring case, so the user entries
             // stay {Mine}.
             Case{"a listed name in another case adds nothing", QStringLiteral("2"), one, QStringLiteral("real"),
                  {QStringLiteral("Mine=mine")}},
             Case{"at the limit the user's last entry is overwritten", QStringLiteral("3"), one, QStringLiteral("New "),
                  {QStringLiteral("New =New ")}},
             Case{"without user entries it is appended above the limit", QStringLiteral("2"), QString(),
                  QStringLiteral("New"), {QStringLiteral("New=New")}},
             Case{"below the limit it is appended", QStringLiteral("5"), one, QStringLiteral("New"),
                  {QStringLiteral("Mine=mine"), QStringLiteral("New=New")}},
         }) {
        SCOPED_TRACE(c.name);
        LoginRig fresh;
        LoginSetup setup;
        // Only max_entries is set, so the loader falls back to the default servers and the rig's
        // server answers.
        setup.clientAttributes = QStringLiteral("max_entries=\"") + c.maxEntries + QStringLiteral("\"");
        setup.userEntries = c.userEntries;
        fresh.start(setup);
        fresh.form->CB_Entry->setEditText(c.typed);
        fresh.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
        // The request uses the typed text itself, even "real" in lower case and "New " with its
        // trailing space.
        EXPECT_EQ(fresh.askedEntries(), QStringList{c.typed}) << "the typed text is the entry value";
        const IXMLNodePtr user = LoadXMLNodeFromFile(UserSettingsFileName);
        QStringList entries;
        const IXMLNodeListPtr list = user->ChildNodes()->FindNode(QStringLiteral("entries"))->ChildNodes();
        for (int i = 0; i < list->Count(); ++i)
            entries << list->Get(i)->ReadAttribute(QStringLiteral("name")) + QLatin1Char('=')
                           + list->Get(i)->ReadAttribute(QStringLiteral("value"));
        EXPECT_EQ(entries, c.expectedUserEntries);
        EXPECT_EQ(user->ReadAttribute(QStringLiteral("last_entry")), c.typed);
        // The combo box shows the two listed entries plus any user entry from the setup, unchanged
        // after the login.
        EXPECT_EQ(fresh.form->CB_Entry->count(), 2 + (c.userEntries.isEmpty() ? 0 : 1)) << "the box is not updated";
    }
}

// A typed account type is sent as typed whether the user confirms it with
// Enter or clicks Login (the box used to swap in a listed name that differs
// only in letter case when it lost the focus); one that equals a listed name
// exactly stands for that item. A newly typed one is listed at the next start.
TEST_F(LoginFlowTest, TypedAccountTypeGivesOneResultAndIsListedNextTime)
{
    rig.start();
    // Each pair is the typed text and the entry value expected in the request.
    const struct {
        const char *typed;
        const char *sent;
    } cases[] = {{"REAL", "REAL"}, {"Real", "real"}, {"Live", "Live"}};
    for (const auto &c : cases) {
        for (const bool click : {false, true}) {
            SCOPED_TRACE(std::string(c.typed) + (click ? " + click" : " + Enter"));
            rig.form->show();
            // Key events from QTest reach the line edit only when the dialog is the active window.
            QApplication::setActiveWindow(rig.form.get());
            rig.form->Edit_Login->setText(QStringLiteral("trader"));
            // Going back to the first item and selecting all makes the typed text replace the
            // previous iteration's text.
            rig.form->CB_Entry->setCurrentIndex(0);
            QLineEdit *typed = rig.form->CB_Entry->lineEdit();
            typed->setFocus();
            typed->selectAll();
            QTest::keyClicks(typed, QString::fromLatin1(c.typed));
            // The count before the action lets the test check that exactly one request follows
            // each Enter or click.
            const int asked = rig.askedEntries().size();
            if (click)
                QTest::mouseClick(rig.form->Button_OK, Qt::LeftButton);
            else
                QTest::keyClick(typed, Qt::Key_Return);
            ASSERT_EQ(rig.askedEntries().size(), asked + 1);
            EXPECT_EQ(rig.askedEntries().last(), QString::fromLatin1(c.sent));
            // The box keeps the text as typed, with no listed name swapped in.
            EXPECT_EQ(rig.form->CB_Entry->currentText(), QString::fromLatin1(c.typed));
        }
    }
    // After the restart the box must list Live once, though it was typed twice. REAL is not
    // listed, as it matches Real ignoring case.
    rig.restart();
    QStringList listed;
    for (int i = 0; i < rig.form->CB_Entry->count(); ++i)
        listed << rig.form->CB_Entry->itemText(i);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Demo"), QStringLiteral("Real"), QStringLiteral("Live")}));
    EXPECT_EQ(rig.form->CB_Entry->currentText(), QStringLiteral("Live")) << "the last account type";
    // The global list of entry values read at start ends with the new account type.
    EXPECT_EQ(EntryValues.last(), QStringLiteral("Live"));
}

// The hand-over's "application_icon" is the client attribute as written: no
// key without one.
TEST_F(LoginFlowTest, ApplicationIconKeyIsTheClientAttribute)
{
    // One run with an application_icon attribute and one without it.
    for (const QString &attribute : {QStringLiteral("application_icon=\"brand.ico\""), QString()}) {
        SCOPED_TRACE(attribute.toStdString());
        LoginRig fresh;
        fresh.answer(QStringLiteral("demo"), fresh.settingsAnswer());
        LoginSetup setup;
        setup.clientAttributes = QStringLiteral("max_entries=\"5\" ") + attribute;
        fresh.start(setup);
        fresh.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
        const QString received = fresh.waitForTerminal();
        ASSERT_FALSE(received.isEmpty());
        // The key sits on a whole line of its own, with CRLF on both sides, and its value is
        // written as in the attribute.
        EXPECT_EQ(received.contains(QStringLiteral("\r\napplication_icon=brand.ico\r\n")), !attribute.isEmpty());
        // Without the attribute, no application_icon key appears at all, not even an empty one.
        EXPECT_EQ(received.contains(QStringLiteral("application_icon=")), !attribute.isEmpty());
    }
}

TEST_F(LoginFlowTest, ServerAnswersThatStopTheLogin)
{
    struct Case {
        const char *name;
        QByteArray answer;
        QString shown;
    };
    for (const Case &c : {
             // The exception value is shown in a message box with its surrounding spaces trimmed.
             Case{"exception answer", "update_url=x\r\n exception = The account is closed. \r\n",
                  QStringLiteral("box: The account is closed.")},
             Case{"no update key", "tarvo_update_url=x\r\n",
                  QStringLiteral("error: Bad connection settings:\r\n") + rig.server.url(QStringLiteral("/config"))
                      + QStringLiteral("?entry=demo\r\ntarvo_update_url=x\r\n")},
             Case{"loader version that is no number", "update_url=x\r\nloader_version=beta.1\r\n",
                  QStringLiteral("error: 'beta' is not a valid integer value")},
         }) {
        SCOPED_TRACE(c.name);
        rig.answer(QStringLiteral("demo"), c.answer);
        // A single dialog serves all cases; only the server's answer changes between them.
        if (!rig.form)
            rig.start();
        // Clearing the recorded boxes lets each case compare its own single message.
        rig.dialogs.shown.clear();
        rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
        EXPECT_EQ(rig.dialogs.shown, QStringList{c.shown});
        // Each stopping answer ends the login before the update index is fetched.
        EXPECT_EQ(rig.server.requestCount(QStringLiteral("/update/index.xml")), 0);
        // The user file is written before the answer is checked, so it holds the login in every
        // case.
        EXPECT_TRUE(rig.userFile().contains(QStringLiteral("last_login=\"trader\"")));
        EXPECT_EQ(rig.processEnds, 0);
    }
}

// A server that never answers: Cancel, Escape or closing the progress dialog
// ends the login quietly (no error box, no next server, no restart) and the
// dialog is back with what the user typed.
TEST_F(LoginFlowTest, CancelledRequestsReturnToTheDialogAsTheUserLeftIt)
{
    // Requests to this path are held without an answer until releaseStalled.
    rig.server.serveStall(QStringLiteral("/stall/config"));
    LoginSetup setup;
    // The stalled server comes first and a working one second, so a fall-through to the next
    // server would show up as an asked entry.
    setup.entryServers = QStringLiteral("<server url=\"%1\"/><server url=\"%2\"/>")
                             .arg(rig.server.url(QStringLiteral("/stall/config")), rig.server.url(QStringLiteral("/config")));
    rig.start(setup);
    // Cancel has no custom action (nullptr); Escape and the close button act on the progress
    // dialog itself.
    const std::pair<const char *, std::function<void(TForm_Progress &)>> ways[] = {
        {"Cancel", nullptr},
        {"Escape", [](TForm_Progress &p) { QTest::keyClick(&p, Qt::Key_Escape); }},
        {"close button", [](TForm_Progress &p) { p.close(); }},
    };
    for (const auto &[name, giveUp] : ways) {
        SCOPED_TRACE(name);
        const int asked = rig.server.requestCount(QStringLiteral("/stall/config"));
        rig.dialogs.cancelProgress = giveUp;
        // Giving up waits until the stalled server has received this iteration's request, counted
        // against the number before it.
        rig.dialogs.cancelProgressWhen = [&] { return rig.server.requestCount(QStringLiteral("/stall/config")) > asked; };
        rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("secret pw"));
        EXPECT_EQ(rig.dialogs.shown, QStringList());
        // An asked entry would mean the second, working server was tried after the cancel.
        EXPECT_TRUE(rig.askedEntries().isEmpty()) << "the next server was asked";
        // Pending events are processed so that the dialog and the progress window reach their
        // final visibility.
        rig.settle(50);
        EXPECT_TRUE(rig.form->isVisible());
        EXPECT_FALSE(rig.progress->isVisible());
        EXPECT_EQ(rig.form->Edit_Login->text(), QStringLiteral("trader"));
        EXPECT_EQ(rig.form->Edit_Password->text(), QStringLiteral("secret pw"));
        EXPECT_EQ(rig.processEnds, 0);
    }

    // Frees the held requests before the rig and its server are destroyed.
    rig.server.releaseStalled();
}

TEST_F(LoginFlowTest, CancelledIndexRequestEndsTheLoginQuietly)
{
    rig.server.serveStall(QStringLiteral("/stall/index.xml"));
    QByteArray answer = rig.settingsAnswer(false);
    // The update URL is pointed at the stalled path, so the index request hangs while the settings
    // request succeeds.
    answer.replace("tarvo_update_url=" + rig.server.url(QStringLiteral("/update/")).toUtf8(),
                   "tarvo_update_url=" + rig.server.url(QStringLiteral("/stall/")).toUtf8());
    rig.answer(QStringLiteral("demo"), answer);
    // Cleared first, so the check below proves that this login set the variable before the index
    // request.
    qunsetenv("kelm_zorvan_connection_settings");
    rig.start();
    rig.dialogs.cancelProgressWhen = [this] { return rig.server.requestCount(QStringLiteral("/stall/index.xml")) > 0; };
    rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
    EXPECT_EQ(rig.dialogs.shown, QStringList()) << "no error and no question";
    // The hand-over variable is already set, with the typed login, by the time the index is
    // requested.
    EXPECT_TRUE(qEnvironmentVariable("kelm_zorvan_connection_settings").contains(QStringLiteral("login=trader")));
    EXPECT_TRUE(rig.form->isVisible());
    // Cancelling keeps what the user typed, the password included.
    EXPECT_EQ(rig.form->Edit_Password->text(), QStringLiteral("pw"));
    EXPECT_EQ(rig.processEnds, 0);
    rig.server.releaseStalled();
}

TEST_F(LoginFlowTest, UnavailableUpdateAsksWhetherToGoOn)
{
    rig.answer(QStringLiteral("demo"), rig.settingsAnswer());
    rig.start();
    // A first login installs a client, so the later failures have a folder to fall back to.
    ASSERT_FALSE(loginAndWait(QStringLiteral("trader"), QStringLiteral("pw")).isEmpty()) << "an installed client";
    const QString installed = appFolder();

    struct Case {
        const char *name;
        QByteArray answer;
        QMessageBox::StandardButton reply;
        QString error;
    };
    const QString question = QStringLiteral("box: The application auto-update is currently unavailable, which could "
                                            "cause program errors.\r\nDo you want to continue anyway?");
    QByteArray missingIndex = rig.settingsAnswer(false);
    // Renaming the key makes the update URL missing, which gives the TAttributes "No such
    // attribute" error.
    missingIndex.replace("tarvo_update_url=", "x=");
    QByteArray notFound = rig.settingsAnswer();
    // A private resource path that the server does not serve makes the private index request fail
    // with ServerConnectionError.
    notFound.replace("private_resource_path=demo", "private_resource_path=nowhere");
    for (const Case &c : {
             Case{"private index not found, No", notFound, QMessageBox::No,
                  rig.language->Get(QStringLiteral("ServerConnectionError"))},
             Case{"missing update key, Yes", missingIndex, QMessageBox::Yes,
                  QStringLiteral("TAttributes: No such attribute: tarvo_update_url")},
             Case{"private index not found, Yes", notFound, QMessageBox::Yes,
                  rig.language->Get(QStringLiteral("ServerConnectionError"))},
         }) {
        SCOPED_TRACE(c.name);
        rig.answer(QStringLiteral("demo"), c.answer);
        rig.form->show();
        rig.dialogs.shown.clear();
        // The rig answers the next question with this button.
        rig.dialogs.questions = {c.reply};
        const int ends = rig.processEnds;
        rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
        // Only a Yes leads to a terminal start, so the test waits only then.
        const QString received = c.reply == QMessageBox::Yes ? rig.waitForTerminal() : QString();
        // Each case shows the error first and then the question whether to continue.
        EXPECT_EQ(rig.dialogs.shown, (QStringList{QStringLiteral("error: ") + c.error, question}));
        EXPECT_EQ(rig.processEnds, ends + (c.reply == QMessageBox::Yes ? 1 : 0));
        EXPECT_EQ(received.isEmpty(), c.reply != QMessageBox::Yes);
        // Whatever the reply, no new client folder is made and the installed one stays the only
        // one.
        EXPECT_EQ(appFolder(), installed) << "the installed client is used, nothing new made";
    }
}

TEST_F(LoginFlowTest, OfflineStartPicksTheNewestUsableFolder)
{
    rig.start();
    // The rig's terminal script is reused to build the cached clients below.
    const QByteArray terminal = [this] {
        QFile file(rig.path(QStringLiteral("zorvan_terminal")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    const QString root = rig.cacheRoot();
    writeFile(root + QStringLiteral("APP#OLD/version.info"), "4.4-10\r\n");
    writeFile(root + QStringLiteral("APP#OLD/terminal/zorvan_terminal"),
              QByteArray(terminal).replace("\"$kelm_zorvan_connection_settings\"", "old"));
    writeFile(root + QStringLiteral("APP#OLD/index.xml"), "<u/>");
    rig.form->CheckBox_OfflineMode->click();
    rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
    // The only folder holds version 4.4-10, which is older than the loader, so the offline start
    // is refused with the offline message.
    EXPECT_EQ(rig.dialogs.shown, QStringList{QStringLiteral("error: ") + offlineMessage()});
    // The hand-over variable is set before the folder search fails.
    EXPECT_TRUE(qEnvironmentVariable("kelm_zorvan_connection_settings").contains(QStringLiteral("login=trader")));
    EXPECT_EQ(rig.waitForTerminal(300), QString());

    // Only the first line of version.info counts; the line after it is ignored.
    writeFile(root + QStringLiteral("APP#NEW/version.info"), "4.5-2\r\nbuilt yesterday\r\n");
    writeFile(root + QStringLiteral("APP#NEW/terminal/zorvan_terminal"), terminal);
    writeFile(root + QStringLiteral("APP#NEW/index.xml"), "<u/>");
    // An interrupted install of a newer client is never started.
    writeFile(root + QStringLiteral("APP#HALF/version.info"), "4.6-0\r\n");
    writeFile(root + QStringLiteral("APP#HALF/terminal/zorvan_terminal"),
              QByteArray(terminal).replace("\"$kelm_zorvan_connection_settings\"", "half"));
    rig.dialogs.shown.clear();
    rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
    // An offline start sends only the loader's keys, with no server keys before them.
    EXPECT_EQ(rig.waitForTerminal(), loaderKeys(QStringLiteral("login=trader\r\npassword=pw\r\n"), QStringLiteral("demo")));
    EXPECT_EQ(rig.dialogs.shown, QStringList());
    // An offline login makes no request at all.
    EXPECT_EQ(rig.server.totalRequestCount(), 0);
}

TEST(NewestOfflineClient, ComparesTheFirstLinesOfVersionInfo)
{
    struct Case {
        const char *name;
        // A null QByteArray means that the folder gets no version.info; an empty one would still
        // write the file.
        QList<std::pair<const char *, QByteArray>> folders; // name, version.info (null: none)
        QString expected;                                    // folder, "raise" or empty
    };
    for (const Case &c : {
             // An empty cache root gives an empty result, not an exception.
             Case{"no folders", {}, QString()},
             Case{"4.5-0 is newer than 4.5", {{"APP#A", "4.5"}, {"APP#B", "4.5-0\r\n"}}, QStringLiteral("APP#B")},
             Case{"a folder without version.info is skipped", {{"APP#A", "4.6"}, {"APP#B", QByteArray()}},
                  QStringLiteral("APP#A")},
             Case{"only older ones", {{"APP#A", "4.4-99"}}, QStringLiteral("raise")},
             Case{"other names do not count", {{"OTHER", "5.0"}, {"APP#A", "4.5.1"}}, QStringLiteral("APP#A")},
             Case{"an interrupted install does not count", {{"APP#A", "4.5"}, {"APP#B-incomplete", "4.7"}},
                  QStringLiteral("APP#A")},
             Case{"only an interrupted install", {{"APP#B-incomplete", "4.7"}}, QStringLiteral("raise")},
         }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        for (const auto &[name, version] : c.folders) {
            QDir(root).mkpath(QString::fromLatin1(name));
            if (!version.isNull())
                writeFile(root + QString::fromLatin1(name) + QStringLiteral("/version.info"), version);
            // A folder whose name ends in -incomplete gets no index.xml, so it is skipped for
            // lacking its index, not for its name.
            if (!QByteArray(name).endsWith("-incomplete"))
                writeFile(root + QString::fromLatin1(name) + QStringLiteral("/index.xml"), "<u/>");
        }
        // "raise" marks the cases where NewestOfflineClient must throw.
        if (c.expected == QStringLiteral("raise")) {
            EXPECT_THROW(NewestOfflineClient(root), Exception);
            continue;
        }
        // A found folder comes back as the root plus its name and a trailing slash.
        EXPECT_EQ(NewestOfflineClient(root), c.expected.isEmpty() ? QString() : root + c.expected + QLatin1Char('/'));
    }
    QTemporaryDir dir;
    // A version line that does not parse as numbers throws EConvertError rather than the general
    // Exception.
    writeFile(dir.path() + QStringLiteral("/APP#X/version.info"), "4.x\r\n");
    writeFile(dir.path() + QStringLiteral("/APP#X/index.xml"), "<u/>");
    EXPECT_THROW(NewestOfflineClient(dir.path() + QLatin1Char('/')), EConvertError);
}

TEST_F(LoginFlowTest, NewerLoaderIsOfferedThroughTheSetupLink)
{
    const QString bin = rig.path(QStringLiteral("bin"));
    const QString opened = rig.path(QStringLiteral("opened"));
    writeFile(bin + QStringLiteral("/xdg-open"),
              QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(opened).toUtf8());
    // Without the execute bit the shell script could not run from PATH.
    QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The bin folder is put in front, so this xdg-open is found before the system one.
    qputenv("PATH", bin.toUtf8() + ':' + path);
    rig.start();
    // The setup link is read from a file in the current directory, written after the rig has
    // started.
    writeFile(QStringLiteral("setup_link"), "http://setup.example/loader?v=99\r\n");
    const QString question = QStringLiteral("box: ") + rig.language->Get(QStringLiteral("NewVersionAvailable"));

    struct Case {
        const char *name;
        QString loaderVersion;
        QMessageBox::StandardButton reply;
        bool asked;
    };
    // The first case reports the running loader's own version, so no newer loader is offered.
    for (const Case &c : {Case{"same version: no question", ExecutableVersion().VersionString(), QMessageBox::Yes, false},
                          Case{"newer, No: the login goes on", QStringLiteral("99.0"), QMessageBox::No, true},
                          Case{"newer, Yes: the link opens", QStringLiteral("99.0"), QMessageBox::Yes, true}}) {
        SCOPED_TRACE(c.name);
        // The loader_version line is added after the normal settings answer.
        rig.answer(QStringLiteral("demo"), rig.settingsAnswer() + "loader_version=" + c.loaderVersion.toUtf8() + "\r\n");
        rig.form->show();
        rig.dialogs.shown.clear();
        rig.dialogs.questions = {c.reply};
        const int ends = rig.processEnds;
        rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
        const bool takesLink = c.asked && c.reply == QMessageBox::Yes;
        // Taking the link ends the login without a terminal, so the test waits only in the other
        // cases.
        const QString received = takesLink ? QString() : rig.waitForTerminal();
        EXPECT_EQ(rig.dialogs.shown, c.asked ? QStringList{question} : QStringList());
        EXPECT_EQ(received.isEmpty(), takesLink);
        // The process counter rises by one in every case, whether or not the link is taken.
        EXPECT_EQ(rig.processEnds, ends + 1);
        QFile link(opened);
        // The argument passed to xdg-open equals the whole content of setup_link, trailing CRLF
        // included; without the link, no file is written.
        EXPECT_EQ(link.open(QIODevice::ReadOnly) ? link.readAll() : QByteArray(),
                  takesLink ? QByteArray("http://setup.example/loader?v=99\r\n") : QByteArray());
    }
    qputenv("PATH", path);
}

TEST(LoginFlowHelpers, AlternateServerURLKeepsSchemePathAndQuery)
{
    // The host and the port are replaced, while the https scheme, the path /cgi/config and the
    // query x=1 are kept.
    EXPECT_EQ(AlternateServerURL(QStringLiteral("https://conf.example:8443/cgi/config?x=1"), QStringLiteral("alt.example"),
                                 QStringLiteral("9000")),
              QStringLiteral("https://alt.example:9000/cgi/config?x=1"));
    // An empty port becomes 0, which is written into the URL explicitly.
    EXPECT_EQ(AlternateServerURL(QStringLiteral("http://conf.example/config"), QStringLiteral("alt"), QString()),
              QStringLiteral("http://alt:0/config"));
    // A port text that is not a plain decimal number also gives 0.
    EXPECT_EQ(AlternateServerURL(QStringLiteral("http://conf.example/config"), QStringLiteral("alt"), QStringLiteral("$1F")),
              QStringLiteral("http://alt:0/config"));
}

TEST(LoginFlowHelpers, LoaderKeysLeaveOneLineOrNone)
{
    // Two password lines and two country lines that differ only in letter case stand for repeated
    // keys.
    Attributes::TAttributes settings(QStringLiteral("a=1\r\nPassword=x\r\nb=2\r\npassword=y\r\nCountry=DE\r\ncountry=FR"));
    // The first password line, Password=x, becomes password=mine in its place, and the later
    // password=y is removed.
    SetLoaderKey(settings, QStringLiteral("password"), QStringLiteral("mine"));
    // An empty value removes both Country=DE and country=FR.
    SetLoaderKey(settings, QStringLiteral("Country"), QString());
    // A key that is not present is appended at the end.
    SetLoaderKey(settings, QStringLiteral("entry"), QStringLiteral("demo"));
    // The text ends with CRLF after its last line, even though the input had none.
    EXPECT_EQ(settings.Text(), QStringLiteral("a=1\r\npassword=mine\r\nb=2\r\nentry=demo\r\n"));
}

TEST(LoginFlowHelpers, ChildrenXMLWritesEachChildOnOneLine)
{
    const IXMLNodePtr skins = LoadXMLNodeFromString(
        QStringLiteral("<skins default=\"Dark\"><skin name=\"A&amp;B\" value=\"a\"/><skin name=\"C\" value=\"c\"/></skins>"));
    // The root is renamed to the given name and its default attribute is dropped, while the
    // children keep their escaped ampersand.
    EXPECT_EQ(ChildrenXML(QStringLiteral("skins"), skins),
              QStringLiteral("<skins><skin name=\"A&amp;B\" value=\"a\"/><skin name=\"C\" value=\"c\"/></skins>"));
    // A null node still gives the empty pair of tags.
    EXPECT_EQ(ChildrenXML(QStringLiteral("skins"), nullptr), QStringLiteral("<skins></skins>"));
}

TEST_F(LoginFlowTest, FailedDownloadLeavesThePartialFolderForTheNextLogin)
{
    rig.answer(QStringLiteral("demo"), rig.settingsAnswer());
    // With version.info moved out of the served content, its download fails on the server.
    QFile::rename(rig.path(QStringLiteral("content/update/version.info")), rig.path(QStringLiteral("version.info")));
    // One file at a time, the largest first: the others are in place before the smallest, version.info, fails.
    LoginSetup setup;
    setup.clientElements = QStringLiteral("<update max_connections=\"1\"/>");
    rig.start(setup);
    rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
    ASSERT_EQ(rig.dialogs.shown.size(), 1);
    EXPECT_TRUE(rig.dialogs.shown[0].startsWith(QStringLiteral("error: "))) << rig.dialogs.shown[0].toStdString();
    EXPECT_EQ(rig.processEnds, 0);
    const QString folder = appFolder();
    ASSERT_FALSE(folder.isEmpty());
    // A missing index.xml marks the folder as an incomplete install.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("index.xml"))) << "not marked complete";

    QStringList kept;
    for (const QString &file : {QStringLiteral("terminal/zorvan_terminal"), QStringLiteral("terminal/help.7z"),
                                QStringLiteral("readme.txt")}) {
        if (QFile::exists(folder + file))
            kept << file;
    }
    // All three larger files are expected to be downloaded before version.info fails.
    EXPECT_EQ(kept.size(), 3) << rig.dialogs.shown[0].toStdString();

    // version.info is put back so the second login can complete.
    QFile::rename(rig.path(QStringLiteral("version.info")), rig.path(QStringLiteral("content/update/version.info")));
    rig.form->show();
    EXPECT_FALSE(loginAndWait(QStringLiteral("trader"), QStringLiteral("pw")).isEmpty());
    for (const QString &file : kept) {
        // readme.txt is served as readme.txt.gz and unpacked on arrival, so the request count is
        // checked under the .gz name.
        const QString served = file == QLatin1String("readme.txt") ? file + QStringLiteral(".gz") : file;
        // One request across both logins means the files already present were not fetched again.
        EXPECT_EQ(rig.server.requestCount(QStringLiteral("/update/") + served), 1)
            << file.toStdString() << ": kept, not fetched again";
    }
}

TEST_F(LoginFlowTest, CancelInTheUpdateNeverCompletesTheInstall)
{
    rig.answer(QStringLiteral("demo"), rig.settingsAnswer());
    rig.start();
    // Where Cancel is pressed: as a progress display shows this name in flight.
    // First while the files download (each answer held back), then while the
    // archives are unpacked (shown without a size).
    for (const QString &at : {QStringLiteral("version.info"), QStringLiteral("terminal/help.7z")}) {
        SCOPED_TRACE(at.toStdString());
        // A .7z name marks the unpacking stage, where the file is shown with size 0.
        const bool archiveStep = at.endsWith(QLatin1String(".7z"));
        // Delaying every answer by 300 ms keeps version.info in flight long enough to be
        // cancelled; the archive stage needs no delay.
        rig.server.setAnswerDelay(archiveStep ? 0 : 300);
        const QMetaObject::Connection cancel = QObject::connect(
            rig.updater.get(), &TForm_Updater::ProgressShown, [&](const TDownloadProgress &progress) {
                for (const TDownloadProgress::TInFlight &file : progress.InFlight) {
                    // The size test tells the two stages apart: a non-zero size for a download and
                    // zero while unpacking.
                    if (file.Name == at && (file.Size == 0) == archiveStep)
                        rig.updater->Button_Cancel->click();
                }
            });
        rig.dialogs.shown.clear();
        rig.form->show();
        rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
        // Disconnected so that neither the next iteration nor the final login is cancelled.
        QObject::disconnect(cancel);
        rig.server.setAnswerDelay(0);
        EXPECT_EQ(rig.dialogs.shown, QStringList()) << "a user's own cancel is no error";
        EXPECT_EQ(rig.waitForTerminal(300), QString());
        EXPECT_EQ(rig.processEnds, 0);
        EXPECT_TRUE(rig.form->isVisible());
        ASSERT_FALSE(appFolder().isEmpty());
        // No index.xml after either cancel means the install was never marked complete.
        EXPECT_FALSE(QFile::exists(appFolder() + QStringLiteral("index.xml")));
    }
    // The archive was never extracted, even after the cancel during unpacking.
    EXPECT_FALSE(QFile::exists(appFolder() + QStringLiteral("terminal/help/index.txt")));

    rig.dialogs.shown.clear();
    // A later login without a cancel completes the same folder and extracts the archive.
    EXPECT_FALSE(loginAndWait(QStringLiteral("trader"), QStringLiteral("pw")).isEmpty());
    EXPECT_EQ(rig.dialogs.shown, QStringList());
    EXPECT_TRUE(QFile::exists(appFolder() + QStringLiteral("index.xml")));
    EXPECT_TRUE(QFile::exists(appFolder() + QStringLiteral("terminal/help/index.txt")));
}

TEST_F(LoginFlowTest, TerminalThatCannotStartIsReportedAndTheDialogStays)
{
    rig.answer(QStringLiteral("demo"), rig.settingsAnswer());
    rig.start();
    ASSERT_FALSE(loginAndWait(QStringLiteral("trader"), QStringLiteral("pw")).isEmpty());
    const QString terminal = appFolder() + QStringLiteral("terminal/zorvan_terminal");
    // Removing the installed terminal makes the second start fail while the client folder stays in
    // place.
    ASSERT_TRUE(QFile::remove(terminal));
    rig.form->show();
    rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
    ASSERT_EQ(rig.dialogs.shown.size(), 1);
    // The error names the full path of the missing terminal.
    EXPECT_TRUE(rig.dialogs.shown[0].contains(terminal)) << rig.dialogs.shown[0].toStdString();
    // The counter still reads one, from the first login only.
    EXPECT_EQ(rig.processEnds, 1);
    EXPECT_TRUE(rig.form->isVisible());
}

// A user without a mouse: Tab to the user name, type, Tab, type, Enter.
TEST_F(LoginFlowTest, TheWholeLoginWithTheKeyboardAlone)
{
    rig.answer(QStringLiteral("demo"), rig.settingsAnswer());
    rig.start();
    rig.form->show();
    QApplication::setActiveWindow(rig.form.get());
    // Focus and keys work only once the window is really active, so the test waits for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.form.get()));
    // The strip shows Preview first: Down moves to Login, Tab into its fields.
    for (int i = 0; i < 10 && QApplication::focusWidget() != rig.form->Edit_Login; ++i) {
        // When nothing has focus, the keys go to the dialog itself.
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : rig.form.get();
        // On the tab strip with the Login page not yet shown, Down moves to it; everywhere else
        // Tab moves on.
        const bool onPreview = focus == rig.form->TabControl
                               && rig.form->PageControl->currentWidget() != rig.form->TabSheet_Login;
        QTest::keyClick(focus, onPreview ? Qt::Key_Down : Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), rig.form->Edit_Login);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("trader"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), rig.form->Edit_Password);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw"));
    // Enter in the password field starts the login, with no button clicked.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(rig.waitForTerminal().isEmpty());
    EXPECT_EQ(rig.dialogs.shown, QStringList());
}
