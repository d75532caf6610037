#pragma once
// The error dialog: the exception's message in a simple view, the report in a
// details view, Copy puts the report on the clipboard. One instance, reused.

#include "errors/CrashReporter.h"
#include "errors/ExceptionReport.h"
#include "errors/SmartException.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TPropertyManager;
namespace Ui {
class TForm_SmartException;
}

class TForm_SmartException : public QDialog {
    Q_OBJECT
public:
    explicit TForm_SmartException(QWidget *AOwner = nullptr);
    ~TForm_SmartException() override;

    // The report of E raised in Sender; with UpdateGUI also the message in
    // Label_Info and the report in Memo.
    QString MakeException(const QObject *Sender, const std::exception &E, bool UpdateGUI,
                          const QString &AdditionalText);
    QString GetExceptionDetails(const QObject *Sender, const std::exception &E);
    // Lay the dialog out for one view; show it modally when it is not visible.
    void ShowSimple();
    void ShowDetails();

    // Worker threads: see TCrashReporter.
    static void SaveCallStack(const std::exception &E);
    static void NotifyCrashReporter(const std::exception &E);

    QString ApplicationInfo() const { return FReport.ApplicationInfo; }
    void SetApplicationInfo(const QString &Value) { FReport.ApplicationInfo = Value; }
    bool ShowWindowsVersion() const { return FReport.ShowWindowsVersion; }
    void SetShowWindowsVersion(bool Value) { FReport.ShowWindowsVersion = Value; }
    QString LastExceptionCallStack() const { return FReport.LastExceptionCallStack; }
    // The report settings (tests fix its clock).
    TExceptionReport &Report() { return FReport; }

    // The window the dialog is centred near (the login dialog); none: the
    // screen at the origin.
    QPointer<QWidget> MainWindow;
    // The warning sound played when the dialog is shown.
    std::function<void()> Beep;

    TPropertyManager *PropertyManager() const { return FPropertyManager; }

    QLabel *Image;
    QLabel *Label_Info;
    QPlainTextEdit *Memo;
    QWidget *Panel_Action;
    QPushButton *Button_Details;
    QPushButton *Button_Copy;
    QPushButton *Button_OK;

public slots:
    void Button_DetailsClick();
    void Button_CopyClick();
    void Button_OkClick();

protected:
    void showEvent(QShowEvent *Event) override; // FormShow
    void resizeEvent(QResizeEvent *Event) override;

private:
    void FormShow();
    void localizeButtons();
    void layoutControls();
    void centerOnWorkArea();
    QSize frameExtent() const; // window frame around the client area (none before the first show)
    QRect workArea() const;
    void showModalIfHidden();

    std::unique_ptr<Ui::TForm_SmartException> FUi;
    TPropertyManager *FPropertyManager;
    TExceptionReport FReport;
    QString FMemoText; // exactly what Memo shows, line breaks as CR LF
    bool FLabelSizedToText = false;
};

// The single dialog, made on first use (after the application object) and
// destroyed with the application.
TForm_SmartException *Form_SmartException();
// The dialog when it has been made, else null.
TForm_SmartException *ExistingForm_SmartException();
// What the application sets on the dialog: run now when the dialog exists,
// else when it is made. An empty function removes it.
void SetErrorDialogSetup(std::function<void(TForm_SmartException *)> Setup);
