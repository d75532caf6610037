#pragma once
// The password-reset dialog, created once at start-up: the verification code
// and the new password twice. Reset closes it only when the input passes the
// rules; every refusal is a warning box and the dialog stays open.

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class TPropertyManager;
namespace Ui {
class TForm_ResetPassword;
}

class TForm_ResetPassword : public QDialog {
    Q_OBJECT
public:
    explicit TForm_ResetPassword(QWidget *AOwner = nullptr);
    ~TForm_ResetPassword() override;

    TPropertyManager *PropertyManager() const { return FPropertyManager; }

    // The design's client area, taller only when the font or the language's
    // texts need it. Measured when the dialog is shown, not at start-up.
    void FitToText();

    QLabel *Label_ResetCode;
    QLineEdit *Edit_ResetCode;
    QLabel *Label_NewPassword;
    QLineEdit *Edit_NewPassword;
    QLabel *Label_ConfirmPassword;
    QLineEdit *Edit_ConfirmPassword;
    QWidget *Panel_Action;
    QPushButton *Button_Cancel;
    QPushButton *Button_Reset;

public slots:
    void Button_ResetClick();

protected:
    void showEvent(QShowEvent *Event) override;

private:
    // The refusal of the current input, or empty text when it passes.
    QString InputProblem() const;
    // The first box the problem of InputProblem is about.
    QLineEdit *FieldToCorrect() const;

    std::unique_ptr<Ui::TForm_ResetPassword> FUi;
    TPropertyManager *FPropertyManager;
};

// The one reset dialog (created at start-up), or null.
extern TForm_ResetPassword *Form_ResetPassword;

// Runs the dialog modally. True and the code and new password when the user
// pressed Reset with valid input; false (both empty) otherwise. The boxes are
// emptied either way. Again, after a refused code: the boxes start with the
// given code, selected, and the new password in both password boxes.
bool ShowResetPasswordDialog(QString &ResetCode, QString &NewPassword, bool Again = false);
