#pragma once
// The built-in "New Account" form, embedded borderless in the login dialog's
// Registration tab: one page of field editors at a time, Back and Submit, the
// account-type list, a waiting animation while the registration is checked
// and the new credentials at the end. The conversation with the service is
// RegistrationSession; this form shows it.

#include "registration/RegistrationSession.h"

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class TPropertyManager;
namespace Ui {
class TForm_Registration;
}

class TForm_Registration : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Registration(QWidget *AOwner = nullptr); // FormCreate
    ~TForm_Registration() override;

    QString Translate(const QString &MsgID) const;
    QString Translate(const QString &MsgID, const QStringList &Args) const;

    // Set before the form is shown.
    QString URL;
    QString ProviderId;
    QString Language;
    std::optional<QList<TRegistrationEntry>> Entries;
    bool ShowUserCredentials = true;
    // The application's error handler for failed requests and handlers.
    std::function<void(QObject *Sender, std::exception_ptr E)> OnException;

    RegistrationSession &Session() { return *FSession; }
    TRegistrationState State() const { return FSession->State(); }
    const TRInfo &RegistrationInfo() const { return FSession->RegistrationInfo(); }
    TFields &Fields() { return FSession->Fields(); }
    int PageIndex() const { return FPageIndex; }
    TPropertyManager *PropertyManager() const { return FPropertyManager; }

    // Puts the focus on the first field to act on (the first marked one),
    // now or as soon as the form shows one (a click on its tab).
    void FocusFirstField();

    // The waiting animation (0 to 7) and the success picture (8), 64 by 64.
    static const QList<QPixmap> &ImageList();

    QWidget *Panel_Action;
    QFrame *Bevel_Action;
    QLabel *Label_Page;
    QPushButton *Button_Back;
    QPushButton *Button_Submit;
    QWidget *Panel_Top;
    QWidget *Panel_SystemType;
    QLabel *Label_SystemType;
    QComboBox *ComboBox_SystemType;
    QFrame *Bevel_Top;
    QLabel *Label_Caption;
    QScrollArea *ScrollBox_Fields;
    QWidget *Panel_Info;
    QLabel *Image;
    QLabel *Label_Message;
    QWidget *Panel_LoginPassword;
    QLabel *Label_Login;
    QLabel *Label_Lgn;
    QLabel *Label_Password;
    QLabel *Label_Pswd;
    QWidget *Panel_Successfull;
    QLabel *Label_SendTo;
    QLabel *Label_Email;
    QTimer *Timer_Progress;

public slots:
    void Button_BackClick();
    void Button_SubmitClick();
    void ComboBox_SystemTypeChange();
    void Timer_ProgressTimer();

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    // Enter presses the focused button, elsewhere Submit: Qt's default button
    // is lost in a form that is not a window of its own once Tab passed a button.
    void keyPressEvent(QKeyEvent *Event) override;
    // Escape does not close an embedded form.
    void reject() override {}

private:
    void FormShow();
    bool FormCloseQuery();
    void ShowPage(int Index);
    void UpdateView();
    void UpdateActionPanel();
    void LayoutActionPanel();
    void FillAccountTypes();
    void PagesDiscarded();
    void FieldsRejected(const QString &Message);
    void SetMessageBold(bool Bold);
    // One notch (120 eighths of a degree) moves 8 pixels; finer wheels
    // add up their parts.
    void ScrollBox_FieldsMouseWheel(int AngleDelta);
    void ConnectEditors(const TBundleFields &Page);
    void MarkCleared();
    // The user works in the form: the next view takes the focus to its first field.
    void NoteFocus();
    QWidget *FirstFieldToActOn() const;
    void MoveFocus();
    // Tab goes down the form as it reads: account type, fields, buttons.
    void ChainTabStops();
    TBundleFields *DisplayedPage() const;
    void HandleException(std::exception_ptr E);
    template <class F>
    void guarded(F &&Handler);

    std::unique_ptr<Ui::TForm_Registration> FUi;
    TPropertyManager *FPropertyManager;
    int FPageIndex = 0;
    int FWheelRest = 0;
    // The user typed, picked or sent something: leaving asks first.
    bool FUserInput = false;
    bool FFocusWanted = false;
    // Declared last: destroyed first, it aborts a pending request before
    // the widgets go.
    std::unique_ptr<RegistrationSession> FSession;
};

// The current registration form, or null.
extern QPointer<TForm_Registration> Form_Registration;
// A text of the current form's section ("Unknown:" + Id without a form).
QString RegistrationText(const QString &Id);
