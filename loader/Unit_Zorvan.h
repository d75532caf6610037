#pragma once
// The login dialog, the loader's main window: Preview, Login, Registration
// and Settings pages chosen by a vertical tab strip, kept in step with the
// three settings files; the process-wide objects that Start creates.

#include "server/RestConnection.h"
#include "server/XMLDataProvider.h"
#include "xml/Attributes.h"
#include "xml/TrevixXMLNode.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TForm_SmartException;
class TPropertyManager;
class TVerticalTabBar;
namespace Ui {
class TForm_Zorvan;
}

// Process-wide state (created by Start, alive until the process ends).
extern IXMLNodePtr PreviewNode;
extern IXMLNodePtr RegistrationNode;
extern IXMLNodePtr SkinsNode;
extern IXMLNodePtr AlternateServerNode;
extern IXMLNodeListPtr ClientEntries;
extern IXMLNodeListPtr UserEntries;
// Parallel to the items of the account-type, language and skin boxes.
extern QStringList EntryValues;
extern QStringList LanguageValues;
extern QStringList SkinValues;
extern std::unique_ptr<Attributes::TAttributes> ConnectionSettings;
extern std::unique_ptr<TXMLDataProvider> SharedDataProvider;

class TForm_Zorvan : public QWidget {
    Q_OBJECT
public:
    explicit TForm_Zorvan(QWidget *AOwner = nullptr); // Create
    ~TForm_Zorvan() override;

    // Run once after the forms exist. Errors end the start (the caller shows
    // them), except a damaged stored password, which is shown and ignored.
    void Start();

    // The application's exception handler: an EInformationException in a
    // message box, anything else in the error dialog.
    void ApplicationEventsException(QObject *Sender, std::exception_ptr E);

    IXMLNodePtr GetProxyNode() const;

    // The login flow (loader/LoginFlow.cpp).
    // False, after a warning, without an account type or a user name.
    bool CheckLoginInput();
    // The entry value the configuration server is asked for.
    QString GetSelectedEntry() const;
    // ConnectionSettings from the first configuration server that answers.
    void RequestConnectionSettings(const QString &Entry);
    // Root element of BaseURL + "index.xml".
    IXMLNodePtr RequestIndex(const QString &BaseURL);
    // Newest installed client usable off line (trailing "/"), or empty.
    QString FindOfflineClientDirectory();
    // Sets the hand-over variable to the text of ConnectionSettings.
    void PublishConnectionSettings();
    QString SkinsXML() const;
    QString ClientEntriesXML() const;
    // What ends the process once the terminal runs or the setup link is
    // open; by default the event loop is left. Tests replace it.
    std::function<void()> EndProcess;
    static QColor ContrastColor(const QColor &Colour);

    TPropertyManager *PropertyManager() const { return FPropertyManager; }
    // The web view above the dialog, or null.
    QWidget *WebBrowser() const { return FWebBrowser; }

    bool IsPreviewMode = false;
    bool VerantaResetPassword = false;
    // The REST password-reset connection, when VerantaResetPassword holds.
    std::unique_ptr<TResetPasswordConnection> ResetPassword;

    QWidget *Panel_Main;
    QWidget *Panel_Left;
    QLabel *Image_Logo;
    TVerticalTabBar *TabControl;
    QLabel *Label_PoweredBy;
    QTabWidget *PageControl;
    QWidget *TabSheet_Preview;
    QWidget *TabSheet_Login;
    QWidget *TabSheet_Registration;
    QWidget *TabSheet_Settings;
    QLabel *Label_WelcomePreview;
    QLabel *Label_Preview;
    QPushButton *Button_Preview;
    QLabel *Label_LoginInfo;
    QLabel *Label_Username;
    QLineEdit *Edit_Login;
    QLabel *Label_Password;
    QLineEdit *Edit_Password;
    QCheckBox *CheckBox_SavePassword;
    QLabel *Label_ForgotPassword;
    QLabel *Label_AccountType;
    QComboBox *CB_Entry;
    QLabel *Label_Language;
    QComboBox *CB_Language;
    QPushButton *Button_OK;
    QLabel *Label_Registration;
    QLabel *Label_URL;
    QWidget *Panel_Settings;
    QLabel *Label_Proxy;
    QCheckBox *CheckBox_UseProxy;
    QLabel *Label_ProxyServer;
    QLineEdit *Edit_ProxyServer;
    QLabel *Label_ProxyPort;
    QLineEdit *Edit_ProxyPort;
    QLabel *Label_ProxyLogin;
    QLineEdit *Edit_ProxyLogin;
    QLabel *Label_ProxyPassword;
    QLineEdit *Edit_ProxyPassword;
    QLabel *Label_AlternateServer;
    QLabel *Label_ConfServer;
    QLineEdit *Edit_ConfServer;
    QLabel *Label_ConfPort;
    QLineEdit *Edit_ConfPort;
    QWidget *Panel_Skin;
    QLabel *Label_Skin;
    QComboBox *CB_Skin;
    QCheckBox *CheckBox_OfflineMode;
    QLabel *Label_Version;

public slots:
    void Button_OKClick(QObject *Sender);
    void FormActivate();
    void TabControlChange();
    void TabSheet_RegistrationShow();
    void TabSheet_RegistrationHide();
    // The registration succeeded: log in with the new account (a normal
    // login through Button_OK).
    void RegistrationClose(const QString &Login, const QString &Password, const QString &Entry);
    void Label_URLClick();
    void Label_ForgotPasswordClick();
    void TabSheet_SettingsHide();
    // The Settings page's boxes into the user file (what leaving the page does).
    void SaveSettingsPage();
    // The same, when the user changed something there since the last save.
    void SaveEditedSettings();
    void CheckBox_UseProxyClick();
    void CheckBox_OfflineModeClick();
    void CB_SkinChange();
    void CB_LanguageChange();

protected:
    bool event(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    // Closing or hiding the dialog saves Settings edits not saved yet.
    void closeEvent(QCloseEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    void RememberTypedEntry();
    void SaveUserChoices();
    // True when the user took the newer loader (its setup link is open).
    bool OfferNewVersion();
    void AddLoaderKeys();
    // The on-line update; false when the user declines to go on without one.
    bool UpdateClient(QString &Folder);
    bool ContinueWithoutUpdate();
    void EndLogin();
    void PropertyManagerLanguageAfterLoad();
    // Each control's visible label, which also names it for screen readers.
    QList<std::pair<QLabel *, QWidget *>> labelledControls() const;
    // The focus to the first field to act on of the page on show.
    void FocusShownPage();
    // The dark skin when the desktop prefers dark and the user never chose a skin.
    void FollowDesktopColourScheme();
    void ResetPasswordByService();
    // After a reset: the password box emptied and the stored password, now
    // wrong, removed when it is the user's.
    void ForgetResetPassword();
    void ResendPasswordByServer();
    void ShowInformation(const QString &MsgId);
    bool TabControlChanging();
    void ApplyProxySettings();
    void LoadConnectionControls();
    void LoadProxyPassword(const IXMLNodePtr &Proxy);
    void LoadStoredCredentials();
    void LoadEntries();
    void LoadLanguages();
    void SelectCurrentLanguage();
    void LoadApplicationIcon();
    void SetupTabs();
    void FitButtonWidth(QPushButton *Button, int Margin);
    void LoadSkins();
    void ApplySkin(const QString &Name);
    QString GetDefaultSkin() const;
    void ApplySkinFonts(QWidget *Form);
    // The current skin on the error dialog (made only when the first error comes).
    void SkinErrorDialog(TForm_SmartException *ErrorDialog);
    void SetControlEnabled(QWidget *Control, bool Enabled);
    void LoadWebStrip();
    void UpdateCopyright();
    void CopyTabCaptions();
    void LayoutPanelLeft();
    void removeTabAndPage(QWidget *Page);
    QWidget *activePage() const;
    // Runs a handler; an exception goes to ApplicationEventsException.
    template <class F>
    void guarded(F &&Handler);

    std::unique_ptr<Ui::TForm_Zorvan> FUi;
    bool FSetsErrorDialog = false;
    TPropertyManager *FPropertyManager;
    QPointer<QWidget> FWebBrowser;
    QPointer<QWidget> FRegistrationForm; // the embedded registration dialog
    QWidget *FShownPage = nullptr;
    bool FSettingsEdited = false;
    bool FSkinChosen = false; // in the skin box, this session
    QString FVersionCaption; // the design's "Loader version - "
};

// The one login dialog, or null.
extern TForm_Zorvan *Form_Zorvan;
