/*
 * Runs the login window: the constructor builds the designed widgets, connects their signals,
 * installs key filters and a property manager that translates the form, and Start must then be
 * called to fill it from the client and user settings. Start loads the stored login, proxy and
 * alternate server values, the account types, languages, tabs, skins and the optional web strip,
 * in an order where later steps use what earlier ones set. A vertical tab strip drives a page
 * control whose own bar is hidden; TabControlChange keeps FShownPage current, saves the Settings
 * page when it is left, and builds or destroys the built-in registration form. ApplySkin activates
 * a skin through the skin engine and then recolours the panels, labels and accent buttons that the
 * palette alone does not cover. Handlers run inside guarded, which hands any exception to
 * ApplicationEventsException instead of letting it leave the slot.
 */
#include "loader/Unit_Zorvan.h"

#include "errors/Form_SmartException.h"
#include "errors/SmartException.h"
#include "loader/Application.h"
#include "loader/ColorScheme.h"
#include "loader/CommonUtils.h"
#include "loader/ConnectionAnswer.h"
#include "loader/LoaderSettings.h"
#include "loader/LoginFlow.h"
#include "loader/PasswordCipher.h"
#include "loader/SkinEngine.h"
#include "loader/VersionUtils.h"
#include "loader/VerticalTabBar.h"
#include "loader/WebStrip.h"
#include "registration/RegistrationForm.h"
#include "localization/PropertyManager.h"
#include "localization/Unit_Language.h"
#include "platform/Accessibility.h"
#include "platform/ApplicationTitle.h"
#include "platform/Conversions.h"
#include "server/Fx_DataCasting.h"
#include "server/ResendPassword.h"
#include "server/Unit_Progress.h"
#include "server/Unit_ResetPassword.h"
#include "ui_Unit_Zorvan.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValidator>

#include <cmath>

// PreviewNode and RegistrationNode stay null when the client settings have no such element, and
// SetupTabs removes the matching pages on that.
IXMLNodePtr PreviewNode;
IXMLNodePtr RegistrationNode;
IXMLNodePtr SkinsNode;
IXMLNodePtr AlternateServerNode;
IXMLNodeListPtr ClientEntries;
IXMLNodeListPtr UserEntries;
// Each list runs parallel to its combo box: item i of CB_Entry, CB_Language or CB_Skin has its
// value at index i.
QStringList EntryValues;
QStringList LanguageValues;
QStringList SkinValues;
std::unique_ptr<Attributes::TAttributes> ConnectionSettings;
std::unique_ptr<TXMLDataProvider> SharedDataProvider;
// Set at the end of the constructor and cleared by the destructor only while it still points to
// that form.
TForm_Zorvan *Form_Zorvan = nullptr;

namespace {

constexpr int clientWidth = 460;
// 120000 ms is two minutes.
constexpr int sharedReadTimeout = 120000; // ms

// The result may be null when no child has that name, and every caller here tests it before use.
IXMLNodePtr childElement(const IXMLNodePtr &Parent, const QString &Name)
{
    return Parent->ChildNodes()->FindNode(Name);
}

// A palette set again, even unchanged, sends change events through every child.
void setChangedPalette(QWidget *Widget, const QPalette &Palette)
{
    if (Widget->palette() != Palette)
        Widget->setPalette(Palette);
}

void setTextColour(QWidget *Label, const QColor &Colour)
{
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText, Colour);
    setChangedPalette(Label, palette);
}

// Returns the first index whose text matches, so "DARK" finds "dark", or -1 when none does.
int indexIgnoringCase(const QStringList &List, const QString &Text)
{
    for (qsizetype i = 0; i < List.size(); ++i)
        if (List[i].compare(Text, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QString versionText()
{
    return ExecutableVersion().VersionString();
}

// A port: the digits of 1 to 65535 without a leading zero, or nothing. No
// text is ever only on its way to a port, so nothing else can be typed or saved.
class PortValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Intermediate is never returned, so every keystroke must leave empty text or a whole port:
    // typing "0" is refused, as is the fifth digit of "70000".
    State validate(QString &Input, int &) const override { return IsPort(Input) ? Acceptable : Invalid; }
    static bool IsPort(const QString &Text)
    {
        // Empty is accepted so the field can be cleared; it is then saved as an empty port.
        if (Text.isEmpty())
            return true;
        // At most five characters keeps toInt far from overflow, and a leading zero rules out both
        // "0" and "080".
        if (Text.size() > 5 || Text.front() == u'0')
            return false;
        for (const QChar c : Text)
            if (c < u'0' || c > u'9')
                return false;
        // "65535" passes and "65536" fails.
        return Text.toInt() <= 65535;
    }
};

void setPort(QLineEdit *Edit, const QString &Port)
{
    // A stored value that is no port (it reads as port 0) is not shown, so it is not saved back.
    Edit->setText(PortValidator::IsPort(Port) ? Port : QString());
}

} // namespace

// Every exception, std or not, goes to ApplicationEventsException with this form as sender, so
// none leaves a Qt slot or event handler.
template <class F>
void TForm_Zorvan::guarded(F &&Handler)
{
    try {
        Handler();
    } catch (...) {
        ApplicationEventsException(this, std::current_exception());
    }
}

TForm_Zorvan::TForm_Zorvan(QWidget *AOwner)
    : QWidget(AOwner, Qt::Window), FUi(std::make_unique<Ui::TForm_Zorvan>())
{
    // Before the widgets: text measured while they are built is measured once, in this font.
    QFont dialogFont = font();
    // The family list comes from DialogFontFamilies with one preferred family named, at 8 points.
    dialogFont.setFamilies(DialogFontFamilies(QStringLiteral("Microsoft Sans Serif")));
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    InstallAccessibility();
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Form_Zorvan"));
    Panel_Main = FUi->Panel_Main;
    Panel_Left = FUi->Panel_Left;
    Image_Logo = FUi->Image_Logo;
    TabControl = FUi->TabControl;
    Label_PoweredBy = FUi->Label_PoweredBy;
    PageControl = FUi->PageControl;
    TabSheet_Preview = FUi->TabSheet_Preview;
    TabSheet_Login = FUi->TabSheet_Login;
    TabSheet_Registration = FUi->TabSheet_Registration;
    TabSheet_Settings = FUi->TabSheet_Settings;
    Label_WelcomePreview = FUi->Label_WelcomePreview;
    Label_Preview = FUi->Label_Preview;
    Button_Preview = FUi->Button_Preview;
    Label_LoginInfo = FUi->Label_LoginInfo;
    Label_Username = FUi->Label_Username;
    Edit_Login = FUi->Edit_Login;
    Label_Password = FUi->Label_Password;
    Edit_Password = FUi->Edit_Password;
    CheckBox_SavePassword = FUi->CheckBox_SavePassword;
    Label_ForgotPassword = FUi->Label_ForgotPassword;
    Label_AccountType = FUi->Label_AccountType;
    CB_Entry = FUi->CB_Entry;
    Label_Language = FUi->Label_Language;
    CB_Language = FUi->CB_Language;
    Button_OK = FUi->Button_OK;
    Label_Registration = FUi->Label_Registration;
    Label_URL = FUi->Label_URL;
    Panel_Settings = FUi->Panel_Settings;
    Label_Proxy = FUi->Label_Proxy;
    CheckBox_UseProxy = FUi->CheckBox_UseProxy;
    Label_ProxyServer = FUi->Label_ProxyServer;
    Edit_ProxyServer = FUi->Edit_ProxyServer;
    Label_ProxyPort = FUi->Label_ProxyPort;
    Edit_ProxyPort = FUi->Edit_ProxyPort;
    Label_ProxyLogin = FUi->Label_ProxyLogin;
    Edit_ProxyLogin = FUi->Edit_ProxyLogin;
    Label_ProxyPassword = FUi->Label_ProxyPassword;
    Edit_ProxyPassword = FUi->Edit_ProxyPassword;
    Label_AlternateServer = FUi->Label_AlternateServer;
    Label_ConfServer = FUi->Label_ConfServer;
    Edit_ConfServer = FUi->Edit_ConfServer;
    Label_ConfPort = FUi->Label_ConfPort;
    Edit_ConfPort = FUi->Edit_ConfPort;
    Panel_Skin = FUi->Panel_Skin;
    Label_Skin = FUi->Label_Skin;
    CB_Skin = FUi->CB_Skin;
    CheckBox_OfflineMode = FUi->CheckBox_OfflineMode;
    Label_Version = FUi->Label_Version;

    // Without the customize hint the window system adds a maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The width is fixed at 460 and the height at Panel_Main's maximum; LoadWebStrip sets the
    // final size later.
    setFixedSize(clientWidth, Panel_Main->maximumHeight());
    // The strip and the page control are matched by index throughout (the indexOf of a page is
    // used as a tab index), so each removal must take the same index from both.
    PageControl->tabBar()->hide();
    // The strip on the left is the tab bar the user reaches with Tab; the
    // page control would hand the focus to its own hidden bar and keep it there.
    PageControl->setFocusPolicy(Qt::NoFocus);
    // One placeholder tab per page in the same order; CopyTabCaptions later puts the page
    // control's captions on them.
    for (const char *caption : {"Preview", "Login", "Register", "Settings"})
        TabControl->addTab(QString::fromLatin1(caption));

    // The designed caption is kept so the version can be appended to it again after a language
    // load that has no LoaderVersion text.
    FVersionCaption = Label_Version->text();
    Label_Version->setText(FVersionCaption + versionText());

    const IXMLNodePtr resetPassword = childElement(ClientSettings, QStringLiteral("reset_password"));
    // Only the exact text "true" enables the service, and ResetPassword is created only then;
    // ResetPasswordByService relies on that.
    VerantaResetPassword = resetPassword && resetPassword->ReadAttribute(QStringLiteral("enable")) == u"true";
    if (VerantaResetPassword) {
        ResetPassword = std::make_unique<TResetPasswordConnection>();
        ResetPassword->SetConnectionParams(resetPassword);
    }
    const IXMLNodePtr copyright = childElement(ClientSettings, QStringLiteral("copyright"));
    if (copyright && copyright->ReadAttribute(QStringLiteral("enabled")) == u"false")
        Label_PoweredBy->hide();

    // Both buttons run the same handler; the sender passed tells login and preview apart.
    connect(Button_OK, &QPushButton::clicked, this, [this] { guarded([this] { Button_OKClick(Button_OK); }); });
    connect(Button_Preview, &QPushButton::clicked, this,
            [this] { guarded([this] { Button_OKClick(Button_Preview); }); });
    connect(TabControl, &QTabBar::currentChanged, this, [this] { guarded([this] { TabControlChange(); }); });
    // A click on a tab puts the focus in its page (once the page is on show);
    // the arrow keys along the strip leave it on the strip.
    connect(TabControl, &QTabBar::tabBarClicked, this, [this] {
        // Queued, so the focus moves only after currentChanged has switched the page.
        QMetaObject::invokeMethod(this, &TForm_Zorvan::FocusShownPage, Qt::QueuedConnection);
    });
    connect(CheckBox_UseProxy, &QCheckBox::clicked, this, &TForm_Zorvan::CheckBox_UseProxyClick);
    connect(CheckBox_OfflineMode, &QCheckBox::clicked, this, &TForm_Zorvan::CheckBox_OfflineModeClick);
    connect(CB_Skin, &QComboBox::activated, this, [this] { guarded([this] { CB_SkinChange(); }); });
    connect(CB_Language, &QComboBox::activated, this, [this] { guarded([this] { CB_LanguageChange(); }); });
    // eventFilter turns Enter in the login controls into a login and relays out the left panel
    // when it is resized.
    for (QObject *watched : std::initializer_list<QObject *>{Edit_Login, Edit_Password, CB_Entry, CB_Entry->lineEdit(),
                                                             CB_Language, Panel_Left})
        watched->installEventFilter(this);
    // Reached with Tab and followed with Enter or Space, as a button is.
    MakeKeyboardLink(Label_URL, [this] { guarded([this] { Label_URLClick(); }); });
    MakeKeyboardLink(Label_ForgotPassword, [this] { guarded([this] { Label_ForgotPasswordClick(); }); });
    // Buddies let a label's mnemonic key move the focus to its control.
    for (const auto &[label, control] : labelledControls())
        label->setBuddy(control);
    // The box would replace a typed text by an item that differs only in letter
    // case when it loses the focus (a click on Login), but not on Enter: the
    // typed text stays on both ways.
    QObject::disconnect(CB_Entry->lineEdit(), SIGNAL(editingFinished()), CB_Entry, nullptr);
    // Each validator is parented to its edit and is deleted with it.
    for (QLineEdit *port : {Edit_ProxyPort, Edit_ConfPort})
        port->setValidator(new PortValidator(port));
    // textEdited fires only for the user's typing, not for the setText calls of
    // LoadConnectionControls, so loading the values does not mark the page edited.
    for (QLineEdit *edit : {Edit_ProxyServer, Edit_ProxyPort, Edit_ProxyLogin, Edit_ProxyPassword, Edit_ConfServer,
                            Edit_ConfPort})
        connect(edit, &QLineEdit::textEdited, this, [this] { FSettingsEdited = true; });
    connect(CheckBox_UseProxy, &QCheckBox::clicked, this, [this] { FSettingsEdited = true; });
    connect(CB_Skin, &QComboBox::activated, this, [this] { FSettingsEdited = true; });

    // Parented to the form; the ignore list keeps typed text, the version caption and the window
    // title from being overwritten when a language is loaded.
    FPropertyManager = new TPropertyManager(this);
    FPropertyManager->CommonSaveLoadModule = smIni32;
    FPropertyManager->SetCommonItemSeparator(QStringLiteral(";"));
    FPropertyManager->SetCommonLineSeparator(QStringLiteral("\\n"));
    FPropertyManager->LanguageSection = QStringLiteral("Form_Zorvan");
    FPropertyManager->LanguageStringsSection = QStringLiteral("Strings");
    FPropertyManager->LanguageAutoLoad = altAfterCreate;
    FPropertyManager->LanguageComponentIngnoreList = {
        QStringLiteral("WebBrowser."),     QStringLiteral("Caption"),        QStringLiteral("CB_Entry.Text"),
        QStringLiteral("CB_Language.Text"), QStringLiteral("Edit_Login.Text"), QStringLiteral("Label_Version.Caption")};
    // Runs after each language load, to put back the texts the translation cannot hold as they
    // are.
    FPropertyManager->OnLanguageAfterLoad = [this](QObject *) { PropertyManagerLanguageAfterLoad(); };
    FPropertyManager->FormCreated();
    // The process end quits Qt's event loop.
    EndProcess = [] { QCoreApplication::quit(); };
    Form_Zorvan = this;
}

TForm_Zorvan::~TForm_Zorvan()
{
    // Only cleared while it still points to this form, so a later form's registration survives the
    // destruction of an earlier one.
    if (Form_Zorvan == this)
        Form_Zorvan = nullptr;
    // Only a form whose Start registered the error dialog setup removes it.
    if (FSetsErrorDialog)
        SetErrorDialogSetup(nullptr);
}

// --- Start ---------------------------------------------------------------

void TForm_Zorvan::Start()
{
    // The error dialog is made when the first error comes; it gets these then.
    FSetsErrorDialog = true;
    // Runs when the error dialog is first created, not now; the dialog is skinned only if a skin
    // is active by then.
    SetErrorDialogSetup([this](TForm_SmartException *ErrorDialog) {
        ErrorDialog->SetApplicationInfo(QStringLiteral("Zorvan ") + versionText());
        ErrorDialog->MainWindow = this;
        if (!SkinEngine().SkinName().isEmpty())
            SkinErrorDialog(ErrorDialog);
    });
    // The exception hook is set only when the application object is a TApplication.
    if (auto *application = qobject_cast<TApplication *>(QCoreApplication::instance()))
        application->OnException = [this](QObject *Sender, std::exception_ptr E) {
            ApplicationEventsException(Sender, E);
        };
    // Built before LoadConnectionControls, whose ApplyProxySettings writes into this provider's
    // HTTP client.
    SharedDataProvider = std::make_unique<TXMLDataProvider>();
    SharedDataProvider->HTTP.HTTP_Client.readTimeout = sharedReadTimeout;
    SharedDataProvider->HTTP.SetCompression(true);
    ConnectionSettings = std::make_unique<Attributes::TAttributes>();
    SetHTTPUserAgent(QStringLiteral("ZORVAN ") + versionText());
    Label_ForgotPassword->setVisible(RemindPassword());
    EntryValues.clear();
    LanguageValues.clear();
    SkinValues.clear();
    // The user's entries are read before the controls are filled.
    UserEntries = RequiredElement(UserSettings, QStringLiteral("entries"), UserSettingsFileName)->ChildNodes();
    LoadStoredCredentials();
    AlternateServerNode = RequiredElement(UserSettings, QStringLiteral("alternate_server"), UserSettingsFileName);
    // Needs AlternateServerNode, read just before.
    LoadConnectionControls();
    LoadEntries();
    LoadLanguages();
    SelectCurrentLanguage();
    CheckBox_OfflineMode->setVisible(ShowOfflineMode());
    PreviewNode = childElement(ClientSettings, QStringLiteral("preview_mode"));
    RegistrationNode = childElement(ClientSettings, QStringLiteral("registration"));
    // A missing attribute is written as "true" on the node, so later reads of it see the default.
    if (RegistrationNode && !RegistrationNode->HasAttribute(QStringLiteral("show_user_credentials")))
        RegistrationNode->WriteAttribute(QStringLiteral("show_user_credentials"), QStringLiteral("true"));
    // Before SetupTabs, whose LayoutPanelLeft places the strip under the logo's final geometry.
    LoadApplicationIcon();
    SetupTabs();
    // After SetupTabs: ApplySkin skips Button_Preview and Label_URL once their pages are removed
    // and their pointers nulled.
    LoadSkins();
    // ApplySkin has just coloured every label in the skin's Text; this gives the disabled Settings
    // labels their DisabledText again.
    CheckBox_OfflineModeClick();
    // Last, because it sets the window's final fixed size.
    LoadWebStrip();
}

void TForm_Zorvan::LoadStoredCredentials()
{
    Edit_Login->setText(UserSettings->ReadAttribute(QStringLiteral("last_login")));
    try {
        // A stored password that cannot be decoded is reported and the start goes on; the save box
        // then keeps its designed state.
        Edit_Password->setText(DecodePassword(UserSettings->ReadAttribute(QStringLiteral("password")), PasswordPhrase()));
        CheckBox_SavePassword->setChecked(!Edit_Password->text().isEmpty());
    } catch (const Exception &E) {
        ShowPlainMessage(E.message());
    }
}

IXMLNodePtr TForm_Zorvan::GetProxyNode() const
{
    return RequiredElement(UserSettings, QStringLiteral("proxy"), UserSettingsFileName);
}

void TForm_Zorvan::LoadConnectionControls()
{
    const IXMLNodePtr proxy = GetProxyNode();
    CheckBox_UseProxy->setChecked(StrToBool(proxy->ReadAttribute(QStringLiteral("enabled"))));
    Edit_ProxyServer->setText(proxy->ReadAttribute(QStringLiteral("server")));
    // An unusable stored port shows as an empty field; see setPort.
    setPort(Edit_ProxyPort, proxy->ReadAttribute(QStringLiteral("port")));
    Edit_ProxyLogin->setText(proxy->ReadAttribute(QStringLiteral("login")));
    LoadProxyPassword(proxy);
    ApplyProxySettings();
    Edit_ConfServer->setText(AlternateServerNode->ReadAttribute(QStringLiteral("server")));
    setPort(Edit_ConfPort, AlternateServerNode->ReadAttribute(QStringLiteral("port")));
}

void TForm_Zorvan::LoadProxyPassword(const IXMLNodePtr &Proxy)
{
    try {
        Edit_ProxyPassword->setText(ProxyPassword(Proxy));
    } catch (const Exception &E) {
        // Damaged like a stored login password: shown, and the start goes on without it.
        ShowPlainMessage(E.message());
        // The damaged value is cleared on the node, so it is not decoded again on the next start.
        SetProxyPassword(Proxy, QString());
    }
    // A clear password of an older version is stored ciphered from now on.
    if (ProxyPasswordInClear(Proxy)) {
        // Re-stored through SetProxyPassword from the edit's text and written to the file at once.
        SetProxyPassword(Proxy, Edit_ProxyPassword->text());
        SaveUserSettings();
    }
}

void TForm_Zorvan::ApplyProxySettings()
{
    const IXMLNodePtr proxy = GetProxyNode();
    HttpClient &client = SharedDataProvider->HTTP.HTTP_Client;
    // Reads back from the proxy node, not from the edits, so SaveSettingsPage must write the node
    // before calling this, as it does.
    if (!SettingsBoolean(proxy->ReadAttribute(QStringLiteral("enabled")))) {
        client.proxyServer.clear();
        return;
    }
    client.proxyServer = proxy->ReadAttribute(QStringLiteral("server"));
    bool isNumber = false;
    // An empty or non-numeric port gives 0.
    const int port = proxy->ReadAttribute(QStringLiteral("port")).toInt(&isNumber, 10);
    client.proxyPort = isNumber ? port : 0;
    client.proxyUsername = proxy->ReadAttribute(QStringLiteral("login"));
    client.proxyPassword = ProxyPassword(proxy);
}

void TForm_Zorvan::LoadEntries()
{
    // The title comes from the client settings and is also handed to SetApplicationTitle.
    setWindowTitle(ClientTitle());
    // Not Qt's display name: the window system would append it to every other window's title.
    SetApplicationTitle(windowTitle());
    ClientEntries = RequiredElement(ClientSettings, QStringLiteral("entries"), ClientSettingsFileName)->ChildNodes();
    CB_Entry->clear();
    for (const TNameValue &entry : AccountTypes()) {
        CB_Entry->addItem(entry.Name);
        EntryValues << entry.Value;
    }
    // MatchFixedString compares without letter case; a missing or unknown last entry selects the
    // first item.
    const int last = CB_Entry->findText(UserSettings->ReadAttribute(QStringLiteral("last_entry")), Qt::MatchFixedString);
    CB_Entry->setCurrentIndex(last >= 0 ? last : 0);
}

void TForm_Zorvan::LoadLanguages()
{
    CB_Language->clear();
    for (const TNameValue &language : LanguageList()) {
        CB_Language->addItem(language.Name);
        LanguageValues << language.Value;
    }
}

void TForm_Zorvan::SelectCurrentLanguage()
{
    // A current language not in the list selects the first one.
    const int current = indexIgnoringCase(LanguageValues, CurrentLanguageCode);
    CB_Language->setCurrentIndex(current >= 0 ? current : 0);
}

void TForm_Zorvan::LoadApplicationIcon()
{
    const QString file = ApplicationIcon();
    QFile source(file);
    QByteArray bytes;
    // The isFile test keeps a folder from being opened; when the test fails the file is never
    // opened, which the check below takes as missing.
    if (QFileInfo(file).isFile() && source.open(QIODevice::ReadOnly))
        bytes = source.readAll();
    // Missing or unreadable: no icon, and the logo keeps its design picture.
    if (!source.isOpen() || source.error() != QFileDevice::NoError) {
        QApplication::setWindowIcon(QIcon());
        return;
    }
    QBuffer buffer(&bytes);
    // The reader checks the bytes already read, with the format taken from the file's suffix, so a
    // damaged icon raises an Exception naming the file and the reader's reason.
    QImageReader reader(&buffer, QFileInfo(file).suffix().toLatin1());
    if (!reader.canRead())
        throw Exception(QStringLiteral("Invalid icon file \"") + file + QStringLiteral("\": ") + reader.errorString());
    const QIcon icon(file);
    QApplication::setWindowIcon(icon);
    // The progress dialog may not exist yet; its picture is set only when it does.
    if (Form_Progress)
        Form_Progress->Image->setPixmap(icon.pixmap(Form_Progress->Image->height()));
    // A pixmap as wide as the left panel is scaled into the logo's own size with its aspect kept.
    const int side = Panel_Left->width();
    Image_Logo->setPixmap(icon.pixmap(side).scaled(Image_Logo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The logo is centred across the panel and put as far from the top as from the sides: a
    // 120-pixel panel and a 100-pixel logo place it at (10, 10).
    const int offset = int(std::lround((side - Image_Logo->width()) / 2.0));
    Image_Logo->move(offset, offset);
    LayoutPanelLeft();
}

// The strip below the logo, the copyright line at the bottom.
void TForm_Zorvan::LayoutPanelLeft()
{
    // The gap below the logo equals the margin beside it: a logo at (10, 10) and 100 tall has
    // bottom() 109, so the strip starts at 120.
    const int top = Image_Logo->geometry().bottom() + 1 + Image_Logo->x();
    TabControl->setGeometry(0, top, Panel_Left->width(), TabControl->stripHeight());
    const int height = Label_PoweredBy->heightForWidth(Panel_Left->width() - 8);
    Label_PoweredBy->setGeometry(4, Panel_Left->height() - height - 6, Panel_Left->width() - 8, height);
}

// --- Tabs ----------------------------------------------------------------

void TForm_Zorvan::SetupTabs()
{
    // Both buttons get their widths before the tabs are set up.
    FitButtonWidth(Button_Preview, 10);
    FitButtonWidth(Button_OK, 10);
    // The blocker keeps the removals and the index change below from running TabControlChange,
    // which is called once at the end instead.
    const QSignalBlocker blocker(TabControl);
    PageControl->tabBar()->hide();
    CopyTabCaptions();
    // Pages whose element is missing go from both the strip and the page control, so the other
    // indices stay matched.
    if (!PreviewNode)
        removeTabAndPage(TabSheet_Preview);
    if (!RegistrationNode)
        removeTabAndPage(TabSheet_Registration);
    if (!SettingsTabAllowed())
        TabControl->removeTab(PageControl->indexOf(TabSheet_Settings));
    const bool firstVisit = UserSettings->ReadAttribute(QStringLiteral("last_login")).isEmpty();
    // A first visit, with no last login stored, opens Preview when that page exists, and Login
    // otherwise.
    TabControl->setCurrentIndex(PageControl->indexOf(firstVisit && TabSheet_Preview ? TabSheet_Preview : TabSheet_Login));
    LayoutPanelLeft();
    // Called by hand because the blocker above silenced the strip's signal.
    TabControlChange();
}

void TForm_Zorvan::removeTabAndPage(QWidget *Page)
{
    const int index = PageControl->indexOf(Page);
    TabControl->removeTab(index);
    PageControl->removeTab(index);
    // The page is deleted; only Preview and Registration are ever passed here, and their pointers
    // are nulled so later tests see the removal.
    delete Page;
    if (Page == TabSheet_Preview)
        TabSheet_Preview = nullptr;
    else if (Page == TabSheet_Registration)
        TabSheet_Registration = nullptr;
}

void TForm_Zorvan::CopyTabCaptions()
{
    // Captions are copied by index from the page control, which carries the translated texts, to
    // the strip.
    for (int i = 0; i < TabControl->count(); ++i)
        TabControl->setTabText(i, PageControl->tabText(i));
}

void TForm_Zorvan::FitButtonWidth(QPushButton *Button, int Margin)
{
    QFont bold = Button->font();
    bold.setBold(true);
    // Measured in bold, plus Margin, and never under 100 pixels: text of 60 pixels gives 100, text
    // of 120 gives 130.
    const int width = std::max(QFontMetrics(bold).horizontalAdvance(Button->text()) + Margin, 100);
    // The button's row centres it: left = parent width div 2 - width div 2.
    Button->setFixedWidth(width);
}

QWidget *TForm_Zorvan::activePage() const
{
    return FShownPage;
}

// Leaving the Registration page while its form is open asks the form to close; its refusal keeps
// the page.
bool TForm_Zorvan::TabControlChanging()
{
    if (FShownPage == TabSheet_Registration && FRegistrationForm)
        return FRegistrationForm->close();
    return true;
}

void TForm_Zorvan::TabControlChange()
{
    QWidget *page = PageControl->widget(TabControl->currentIndex());
    // Selecting the page already on show does nothing.
    if (page == FShownPage)
        return;
    // On a refusal the strip is set back without a signal, so this handler is not entered again.
    if (!TabControlChanging()) {
        const QSignalBlocker blocker(TabControl);
        TabControl->setCurrentIndex(PageControl->indexOf(FShownPage));
        return;
    }
    QWidget *left = FShownPage;
    // FShownPage changes before the hide and show handlers run, so activePage already reports the
    // new page inside them.
    FShownPage = page;
    PageControl->setCurrentWidget(page);
    // Leaving Settings always saves the page, edited or not.
    if (left && left == TabSheet_Settings)
        TabSheet_SettingsHide();
    else if (left && left == TabSheet_Registration)
        TabSheet_RegistrationHide();
    if (page && page == TabSheet_Registration)
        TabSheet_RegistrationShow();
}

// --- Pages ---------------------------------------------------------------

void TForm_Zorvan::TabSheet_RegistrationShow()
{
    // The link shows only for "web", a form is embedded only for "built_in", and any other type
    // shows neither.
    const QString type = RegistrationNode->ReadAttribute(QStringLiteral("type"));
    Label_URL->setVisible(type == u"web");
    // A form left from an earlier visit is destroyed first, so at most one exists.
    TabSheet_RegistrationHide();
    if (type != u"built_in")
        return;
    auto *form = new TForm_Registration(TabSheet_Registration);
    form->URL = RegistrationNode->ReadAttribute(QStringLiteral("url"));
    form->ProviderId = RegistrationNode->ReadAttribute(QStringLiteral("provider"));
    if (ClientEntries) {
        // Elements only, as in the Login page's list: the account types
        // line up with its entries.
        QList<TRegistrationEntry> entries;
        // Text and comment nodes are skipped, leaving one registration entry per element.
        for (int i = 0; i < ClientEntries->Count(); ++i)
            if (const IXMLNodePtr entry = ClientEntries->Get(i); entry->NodeType() == ntElement)
                entries.append(TRegistrationEntry::FromNode(entry));
        form->Entries = entries;
    }
    // With no language selected, value(-1) gives an empty string.
    form->Language = LanguageValues.value(CB_Language->currentIndex());
    form->ShowUserCredentials = StrToBool(RegistrationNode->ReadAttribute(QStringLiteral("show_user_credentials")));
    form->OnException = [this](QObject *Sender, std::exception_ptr E) { ApplicationEventsException(Sender, E); };
    // Queued: the login may end with this form destroyed.
    connect(form, &QDialog::accepted, this, [this, form] {
        // The information is copied now, while the form exists; the queued call uses only the
        // copy.
        const TRInfo info = form->RegistrationInfo();
        QMetaObject::invokeMethod(
            this, [this, info] { guarded([&] { RegistrationClose(info.Login, info.Password, info.Entry); }); },
            Qt::QueuedConnection);
    });
    ApplySkinFonts(form);
    // Inserted at position 2 of the page's box layout with stretch 1, so it takes the spare
    // height.
    static_cast<QBoxLayout *>(TabSheet_Registration->layout())->insertWidget(2, form, 1);
    // Kept so TabControlChanging can ask it to close and TabSheet_RegistrationHide can delete it.
    FRegistrationForm = form;
    form->show();
}

void TForm_Zorvan::RegistrationClose(const QString &Login, const QString &Password, const QString &Entry)
{
    Edit_Login->setText(Login);
    Edit_Password->setText(Password);
    // The entry is matched without letter case, and setEditText keeps the registered text in the
    // editable box even when no item matches.
    CB_Entry->setCurrentIndex(CB_Entry->findText(Entry, Qt::MatchFixedString));
    CB_Entry->setEditText(Entry);
    CheckBox_SavePassword->setChecked(true);
    // click() emits clicked, so the login runs through the same guarded handler as a click by the
    // user.
    Button_OK->click();
}

void TForm_Zorvan::TabSheet_RegistrationHide()
{
    delete FRegistrationForm;
}

void TForm_Zorvan::Label_URLClick()
{
    try {
        // Opened through OpenInBrowser with the url attribute of the registration element.
        OpenInBrowser(RegistrationNode->ReadAttribute(QStringLiteral("url")));
    } catch (const Exception &) {
        // The outcome of opening the page is not reported.
    }
}

void TForm_Zorvan::Label_ForgotPasswordClick()
{
    // The link is on the Login page: an earlier preview attempt must not
    // choose the entry.
    IsPreviewMode = false;
    if (!CheckLoginInput())
        return;
    if (VerantaResetPassword)
        ResetPasswordByService();
    else
        ResendPasswordByServer();
}

void TForm_Zorvan::ResetPasswordByService()
{
    // The service is asked for a reset first; its reset ID leads every later request of this
    // exchange.
    ResetPassword->PrepareFogotPassword(Edit_Login->text());
    Form_Progress->RestRequest(ResetPassword.get());
    const QString id = ResetPassword->GetJsonValue(QStringLiteral("passwordResetID"));
    // The progress dialog has shown a service error; other failures stay silent.
    if (id.isEmpty())
        return;
    ShowInformation(QStringLiteral("VerificationCodeSent"));
    QString code;
    QString password;
    bool again = false;
    // A code the service refuses (its reason shown by the progress dialog) is
    // asked for again; the new password stays typed.
    do {
        // again is false on the first round and true after a refused code, and a cancelled dialog
        // ends the reset.
        if (!ShowResetPasswordDialog(code, password, again))
            return;
        ResetPassword->PrepareResetPassword(id, code, password);
        Form_Progress->RestRequest(ResetPassword.get());
        again = true;
    } while (ResetPassword->ResponseCode() == 400);
    if (ResetPassword->ResponseCode() != 200)
        return;
    ForgetResetPassword();
    ShowInformation(QStringLiteral("PasswordSuccessfullyReset"));
}

void TForm_Zorvan::ForgetResetPassword()
{
    // The typed password is cleared whoever the user is.
    Edit_Password->clear();
    // The stored password belongs to the last login's user; only that user's is now wrong.
    if (Edit_Login->text() == UserSettings->ReadAttribute(QStringLiteral("last_login"))
        && !UserSettings->ReadAttribute(QStringLiteral("password")).isEmpty()) {
        UserSettings->WriteAttribute(QStringLiteral("password"), QString());
        SaveUserSettings();
    }
}

void TForm_Zorvan::ResendPasswordByServer()
{
    // The connection settings of the selected entry come first, since the resend request is built
    // from them.
    RequestConnectionSettings(GetSelectedEntry());
    prepareResendPassword(SharedDataProvider->HTTP.URL, *ConnectionSettings, Edit_Login->text(),
                          LanguageValues.value(CB_Language->currentIndex()));
    Form_Progress->XMLRequest(SharedDataProvider.get());
    ShowPlainMessage(resendPasswordMessage(SharedDataProvider->XMLData()));
}

void TForm_Zorvan::ShowInformation(const QString &MsgId)
{
    const TLanguage *language = Language();
    // Title, text and button caption all come from the current language.
    ShowMessageDialog(language->Get(QStringLiteral("Message")), language->Get(MsgId), TMsgDlgType::Information,
                      {language->Get(QStringLiteral("mbOK"))}, QMessageBox::Ok);
}

void TForm_Zorvan::TabSheet_SettingsHide()
{
    SaveSettingsPage();
}

void TForm_Zorvan::SaveEditedSettings()
{
    // Used by close and hide, so an untouched page is not written back.
    if (FSettingsEdited)
        SaveSettingsPage();
}

void TForm_Zorvan::SaveSettingsPage()
{
    // The flag is reset first, before anything is written.
    FSettingsEdited = false;
    const IXMLNodePtr proxy = GetProxyNode();
    proxy->WriteAttribute(QStringLiteral("enabled"),
                          CheckBox_UseProxy->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    proxy->WriteAttribute(QStringLiteral("server"), Edit_ProxyServer->text());
    // Ports are written as typed; the validators allow only digits of a port or nothing.
    proxy->WriteAttribute(QStringLiteral("port"), Edit_ProxyPort->text());
    proxy->WriteAttribute(QStringLiteral("login"), Edit_ProxyLogin->text());
    SetProxyPassword(proxy, Edit_ProxyPassword->text());
    // After the node is written, since ApplyProxySettings reads the node.
    ApplyProxySettings();
    AlternateServerNode->WriteAttribute(QStringLiteral("server"), Edit_ConfServer->text());
    AlternateServerNode->WriteAttribute(QStringLiteral("port"), Edit_ConfPort->text());
    // The index is -1 when the box has no skins, and the stored skin is then left alone.
    if (CB_Skin->currentIndex() >= 0)
        UserSettings->WriteAttribute(QStringLiteral("skin"), SkinValues[CB_Skin->currentIndex()]);
    SaveUserSettings();
}

void TForm_Zorvan::CheckBox_UseProxyClick()
{
    const bool useProxy = CheckBox_UseProxy->isChecked();
    for (QLineEdit *edit : {Edit_ProxyServer, Edit_ProxyPort, Edit_ProxyLogin, Edit_ProxyPassword})
        edit->setEnabled(useProxy);
    // Labels are recoloured rather than disabled, so their colour follows the skin's Text or
    // DisabledText.
    for (QLabel *label : {Label_ProxyServer, Label_ProxyPort, Label_ProxyLogin, Label_ProxyPassword})
        SetControlEnabled(label, useProxy);
}

void TForm_Zorvan::CheckBox_OfflineModeClick()
{
    // Enabling the panel turns the proxy edits on again along with everything else, so they are
    // switched back off while the proxy is unused.
    SetControlEnabled(Panel_Settings, !CheckBox_OfflineMode->isChecked());
    if (!CheckBox_UseProxy->isChecked())
        CheckBox_UseProxyClick();
}

void TForm_Zorvan::CB_SkinChange()
{
    // Marks a choice in the box, so a late dark answer from the desktop does not replace it.
    FSkinChosen = true;
    ApplySkin(SkinValues.value(CB_Skin->currentIndex()));
    // Gives the Settings labels their enabled or disabled colours again after ApplySkin recoloured
    // every label.
    CheckBox_OfflineModeClick();
}

void TForm_Zorvan::CB_LanguageChange()
{
    // The code is set before ChangeLanguage, which loads the texts for it.
    CurrentLanguageCode = LanguageValues.value(CB_Language->currentIndex());
    Language()->ChangeLanguage();
}

void TForm_Zorvan::FormActivate()
{
    // Only on the Login page with a login name filled in: the focus goes to the password when it
    // is empty and to the login button otherwise.
    if (Edit_Login->text().isEmpty() || activePage() != TabSheet_Login)
        return;
    if (Edit_Password->text().isEmpty())
        Edit_Password->setFocus();
    else
        Button_OK->setFocus();
}

void TForm_Zorvan::PropertyManagerLanguageAfterLoad()
{
    // The current year is passed as the caption's argument; a text starting "Unknown:" means the
    // language has no such key, and the old caption stays.
    const QString text = Language()->Get(QStringLiteral("PoweredByCaption"),
                                         {QString::number(QDate::currentDate().year())});
    if (!text.startsWith(QLatin1String("Unknown:")))
        Label_PoweredBy->setText(text);
    const QString version = Language()->Get(QStringLiteral("LoaderVersion"), {versionText()});
    // Without a LoaderVersion text the designed caption and the version are shown.
    Label_Version->setText(version.startsWith(QLatin1String("Unknown:")) ? FVersionCaption + versionText() : version);
    CopyTabCaptions();
    LayoutPanelLeft();
    // Qt names a control by a buddy beside it only; the Settings page nests them.
    for (const auto &[label, control] : labelledControls())
        control->setAccessibleName(label->text());
}

QList<std::pair<QLabel *, QWidget *>> TForm_Zorvan::labelledControls() const
{
    return {{Label_Username, Edit_Login},          {Label_Password, Edit_Password},
            {Label_AccountType, CB_Entry},         {Label_Language, CB_Language},
            {Label_ProxyServer, Edit_ProxyServer}, {Label_ProxyPort, Edit_ProxyPort},
            {Label_ProxyLogin, Edit_ProxyLogin},   {Label_ProxyPassword, Edit_ProxyPassword},
            {Label_ConfServer, Edit_ConfServer},   {Label_ConfPort, Edit_ConfPort},
            {Label_Skin, CB_Skin}};
}

void TForm_Zorvan::FocusShownPage()
{
    QWidget *page = activePage();
    if (!page)
        return;
    // The Login page with a login name follows the same rule as FormActivate.
    if (page == TabSheet_Login && !Edit_Login->text().isEmpty()) {
        (Edit_Password->text().isEmpty() ? static_cast<QWidget *>(Edit_Password) : Button_OK)->setFocus();
        return;
    }
    // With no registration form the cast gives null and the search below runs.
    if (auto *registration = qobject_cast<TForm_Registration *>(FRegistrationForm.data())) {
        registration->FocusFirstField();
        return;
    }
    // Walks the focus chain from the page until it comes back round, and focuses the first
    // visible, enabled descendant reachable with Tab.
    for (QWidget *next = page->nextInFocusChain(); next != page; next = next->nextInFocusChain()) {
        if (page->isAncestorOf(next) && next->isVisible() && next->isEnabled()
            && (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void TForm_Zorvan::ApplicationEventsException(QObject *Sender, std::exception_ptr E)
{
    // The user's own cancel of a request or of the update is no error: the
    // dialog is simply back as it was.
    if (IsUserCancel(E))
        return;
    // Every other exception goes to the shared error display with its sender.
    ShowException(Sender, E);
}

// --- Skins ---------------------------------------------------------------

void TForm_Zorvan::LoadSkins()
{
    SkinsNode = childElement(ClientSettings, QStringLiteral("skins"));
    CB_Skin->clear();
    for (const TNameValue &skin : SkinList()) {
        CB_Skin->addItem(skin.Name);
        SkinValues << skin.Value;
    }
    // The skin choice is hidden when no skins are listed.
    Panel_Skin->setVisible(CB_Skin->count() > 0);
    // The starting skin comes from StartSkin; the desktop's colour scheme is asked only
    // afterwards.
    ApplySkin(StartSkin());
    FollowDesktopColourScheme();
}

void TForm_Zorvan::FollowDesktopColourScheme()
{
    const QString dark = DarkSkin();
    // Not asked when the user chose a skin, no dark skin is named, or its file is missing.
    if (UserChoseSkin() || dark.isEmpty() || !QFileInfo(SkinFileName(dark)).isFile())
        return;
    // Asked before the dialog is shown; an answer later than this is ignored,
    // so the skin never changes under the user's eyes after the first moments.
    constexpr int answerMsecs = 500;
    // The query is parented to the form and lives no longer than it.
    auto *query = new TColorSchemeQuery(ColorSchemeBusAddress(), this);
    connect(query, &TColorSchemeQuery::Answered, this, [this, dark](TColorScheme Scheme) {
        // Only a dark answer switches, and only while no skin was chosen in the box in this
        // session.
        if (Scheme == TColorScheme::Dark && !FSkinChosen)
            guarded([&] {
                ApplySkin(dark);
                CheckBox_OfflineModeClick(); // recolours the settings labels, as a choice in the box does
            });
    });
    query->Start(answerMsecs);
}

QString TForm_Zorvan::GetDefaultSkin() const
{
    // "Default" when the client settings have no skins element.
    return SkinsNode ? SkinsNode->ReadAttribute(QStringLiteral("default")) : QStringLiteral("Default");
}

void TForm_Zorvan::ApplySkin(const QString &Name)
{
    // LoadAndActivate below records every skin as "UserSkin", so the engine's name is "UserSkin"
    // once any skin is active, and Start's error dialog setup tests exactly that.
    if (Name == SkinEngine().SkinName())
        return;
    QString file = SkinFileName(Name);
    // A name without a file loads the Default skin; the box then shows the requested name's index,
    // or none when the name is not listed.
    if (!QFileInfo(file).isFile())
        file = SkinFileName(QStringLiteral("Default"));
    SkinEngine().LoadAndActivate(file, QStringLiteral("UserSkin"));
    CB_Skin->setCurrentIndex(indexIgnoringCase(SkinValues, Name));
    // Every top-level window, not only this one, gets the dialog font families and the skin's text
    // colour on its labels.
    for (QWidget *form : QApplication::topLevelWidgets())
        ApplySkinFonts(form);

    const TSkin &skin = SkinEngine().Skin();
    QPalette panel = Panel_Left->palette();
    panel.setColor(QPalette::Window, skin.ContentPanel);
    setChangedPalette(Panel_Left, panel);
    setTextColour(Label_ForgotPassword, skin.Hyperlink);
    const QColor onPanel = ContrastColor(skin.ContentPanel);
    setTextColour(Label_PoweredBy, onPanel);
    // Label_URL is recoloured only while the Registration page still exists.
    if (TabSheet_Registration)
        setTextColour(Label_URL, skin.Hyperlink);

    // The main action buttons stand out in the skin's accent colour.
    setChangedPalette(Button_OK, AccentPalette(skin));
    if (TabSheet_Preview)
        setChangedPalette(Button_Preview, AccentPalette(skin));

    QPalette dialog = palette();
    // Without a Form colour the window takes the style's standard Button colour.
    dialog.setColor(QPalette::Window, skin.Form.isValid() ? skin.Form : style()->standardPalette().color(QPalette::Button));
    setChangedPalette(this, dialog);
    QPalette strip = TabControl->palette();
    strip.setColor(QPalette::Window, dialog.color(QPalette::Window));
    strip.setColor(QPalette::WindowText, skin.Text);
    strip.setColor(QPalette::BrightText, onPanel);
    setChangedPalette(TabControl, strip);
    // An error dialog that already exists is recoloured at once; one made later is handled by
    // Start's setup.
    if (TForm_SmartException *errorDialog = ExistingForm_SmartException())
        SkinErrorDialog(errorDialog);
}

void TForm_Zorvan::SkinErrorDialog(TForm_SmartException *ErrorDialog)
{
    ApplySkinFonts(ErrorDialog);
    // Black on light dialogs, white on dark ones, so the message stays readable.
    setTextColour(ErrorDialog->Label_Info, ContrastColor(ErrorDialog->palette().color(QPalette::Window)));
}

void TForm_Zorvan::ApplySkinFonts(QWidget *Form)
{
    const QColor text = SkinEngine().Skin().Text;
    // The families are this form's, set in the constructor.
    const QStringList families = font().families();
    for (QLabel *label : Form->findChildren<QLabel *>()) {
        // A font set again, even unchanged, makes the label measure its text again.
        if (label->font().families() != families) {
            QFont labelFont = label->font();
            labelFont.setFamilies(families);
            label->setFont(labelFont);
        }
        // Each label gets the plain Text colour, disabled look or not; callers restore
        // DisabledText through CheckBox_OfflineModeClick.
        setTextColour(label, text);
    }
}

void TForm_Zorvan::SetControlEnabled(QWidget *Control, bool Enabled)
{
    // Labels are only recoloured, never disabled; other widgets pass the state to their direct
    // children first and then take it themselves.
    if (qobject_cast<QLabel *>(Control)) {
        const TSkin &skin = SkinEngine().Skin();
        setTextColour(Control, Enabled ? skin.Text : skin.DisabledText);
        return;
    }
    for (QWidget *child : Control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        SetControlEnabled(child, Enabled);
    Control->setEnabled(Enabled);
}

QColor TForm_Zorvan::ContrastColor(const QColor &Colour)
{
    // The "none" colour is an invalid QColor here.
    if (!Colour.isValid())
        return Qt::white;
    // Halves round to even, as the default rounding mode does.
    const double luma = std::nearbyint(0.299 * Colour.red() + 0.587 * Colour.green() + 0.114 * Colour.blue());
    return luma <= 128 ? QColor(Qt::white) : QColor(Qt::black);
}

// --- Web strip -----------------------------------------------------------

void TForm_Zorvan::LoadWebStrip()
{
    const IXMLNodePtr browser = childElement(ClientSettings, QStringLiteral("browser_window"));
    const QString url = browser ? browser->ReadAttribute(QStringLiteral("url")) : QString();
    // With no strip the height shrinks to Panel_Main's actual height.
    if (url.isEmpty()) {
        setFixedSize(width(), Panel_Main->height());
        return;
    }
    const int stripWidth = GetIntegerAttribute(browser, QStringLiteral("width"));
    const int stripHeight = GetIntegerAttribute(browser, QStringLiteral("height"));
    // Any strip from an earlier call is deleted before a new one is made.
    delete FWebBrowser;
    FWebBrowser = CreateWebStrip(this, QUrl(url));
    FWebBrowser->setFixedHeight(stripHeight);
    // The strip goes at the top of the form's layout, and the window then takes the strip's width,
    // not 460.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, FWebBrowser);
    setFixedSize(stripWidth, stripHeight + Panel_Main->height());
}

// --- Events --------------------------------------------------------------

bool TForm_Zorvan::event(QEvent *Event)
{
    // Runs on every activation, not only the first.
    if (Event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(Event);
}

void TForm_Zorvan::closeEvent(QCloseEvent *Event)
{
    // An error while saving is reported and the close still goes on.
    guarded([this] { SaveEditedSettings(); });
    QWidget::closeEvent(Event);
}

void TForm_Zorvan::hideEvent(QHideEvent *Event)
{
    // The flag reset by the first save makes the second of a close and a hide do nothing.
    guarded([this] { SaveEditedSettings(); });
    QWidget::hideEvent(Event);
}

bool TForm_Zorvan::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        // Only these four log in; a key the tab strip leaves to its panel does not.
        const bool loginControl = Watched == Edit_Login || Watched == Edit_Password || Watched == CB_Entry
                                  || Watched == CB_Entry->lineEdit() || Watched == CB_Language;
        if (loginControl && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            guarded([&] { Button_OKClick(Watched); });
            // The key is consumed, so nothing else acts on the same Enter.
            return true;
        }
    } else if (Event->type() == QEvent::Resize && Watched == Panel_Left) {
        // The left panel's children are placed by hand, so they are placed again whenever it
        // changes size.
        LayoutPanelLeft();
    }
    return QWidget::eventFilter(Watched, Event);
}
