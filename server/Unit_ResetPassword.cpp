/*
 * Dialog that collects a reset code and a new password typed twice. It accepts only when
 * InputProblem finds nothing; otherwise it shows the problem and focuses the field FieldToCorrect
 * picks, and the two use the same order of checks. ShowResetPasswordDialog runs the single
 * instance modally, optionally prefilled, hands back the entries and clears the edits after each
 * run. Form_ResetPassword must exist before that function is called, because it uses the pointer
 * unchecked.
 */
#include "server/Unit_ResetPassword.h"

#include "platform/DialogUtils.h"
#include "localization/PropertyManager.h"
#include "platform/Accessibility.h"
#include "localization/Unit_Language.h"
#include "ui_Unit_ResetPassword.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

TForm_ResetPassword *Form_ResetPassword = nullptr;

namespace {

// FitToText keeps the width fixed and only lets the height grow from this size.
constexpr int clientWidth = 356;
constexpr int clientHeight = 168;
constexpr int minPasswordLength = 8;
constexpr int maxPasswordLength = 90;

// 8 to 90 characters with at least one ASCII digit and one ASCII letter;
// any other character only counts toward the length.
bool passwordIsAcceptable(const QString &Password)
{
    // The length counts UTF-16 units. For example, "abc12345" has 8 and passes, while "abcdefgh"
    // fails for lack of a digit.
    if (Password.size() < minPasswordLength || Password.size() > maxPasswordLength)
        return false;
    bool digit = false;
    bool letter = false;
    for (const QChar c : Password) {
        const char16_t u = c.unicode();
        digit = digit || (u >= u'0' && u <= u'9');
        letter = letter || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    }
    return digit && letter;
}

} // namespace

TForm_ResetPassword::TForm_ResetPassword(QWidget *AOwner)
    : QDialog(AOwner), FUi(std::make_unique<Ui::TForm_ResetPassword>())
{
    QFont dialogFont = font();
    dialogFont.setFamilies(DialogFontFamilies(QStringLiteral("Tahoma")));
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    InstallAccessibility();
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Form_ResetPassword"));
    Label_ResetCode = FUi->Label_ResetCode;
    Edit_ResetCode = FUi->Edit_ResetCode;
    Label_NewPassword = FUi->Label_NewPassword;
    Edit_NewPassword = FUi->Edit_NewPassword;
    Label_ConfirmPassword = FUi->Label_ConfirmPassword;
    Edit_ConfirmPassword = FUi->Edit_ConfirmPassword;
    Panel_Action = FUi->Panel_Action;
    Button_Cancel = FUi->Button_Cancel;
    Button_Reset = FUi->Button_Reset;
    // Unlike the progress dialog, it has a close button; closing the window ends exec without
    // acceptance, as Cancel does.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    setFixedSize(clientWidth, clientHeight);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button_Reset, &QPushButton::clicked, this, &TForm_ResetPassword::Button_ResetClick);

    FPropertyManager = new TPropertyManager(this);
    FPropertyManager->LanguageSection = QStringLiteral("Form_ResetPassword");
    FPropertyManager->SetCommonLineSeparator(QStringLiteral("\\n"));
    FPropertyManager->LanguageAutoLoad = altAfterCreate;
    FPropertyManager->FormCreated();
    Form_ResetPassword = this;
}

void TForm_ResetPassword::FitToText()
{
    // The height grows beyond 168 only when the translated texts need more room.
    setFixedSize(clientWidth, std::max(clientHeight, sizeHint().height()));
}

void TForm_ResetPassword::showEvent(QShowEvent *Event)
{
    // Resizing before the base class shows the window, so it appears at its final size.
    FitToText();
    QDialog::showEvent(Event);
}

TForm_ResetPassword::~TForm_ResetPassword()
{
    // Clears the global only while it still points at this form.
    if (Form_ResetPassword == this)
        Form_ResetPassword = nullptr;
}

QString TForm_ResetPassword::InputProblem() const
{
    const TLanguage *language = Language();
    QStringList missing;
    const std::pair<const QLineEdit *, const char16_t *> fields[] = {{Edit_ResetCode, u"ResetCodeField"},
                                                                     {Edit_NewPassword, u"NewPasswordField"},
                                                                     {Edit_ConfirmPassword, u"ConfirmPasswordField"}};
    // Every empty field is named, in on-screen order. For example, an empty code and an empty
    // confirmation give "EmptyFields" with the argument "<ResetCodeField>,
    // <ConfirmPasswordField>".
    for (const auto &[edit, id] : fields)
        if (edit->text().isEmpty())
            missing << language->Get(QString::fromUtf16(id));
    if (!missing.isEmpty())
        return language->Get(QStringLiteral("EmptyFields"), {missing.join(QStringLiteral(", "))});
    // The format is checked on both entries before they are compared, so the mismatch message
    // appears only when both are acceptable.
    if (!passwordIsAcceptable(Edit_NewPassword->text()) || !passwordIsAcceptable(Edit_ConfirmPassword->text()))
        return language->Get(QStringLiteral("PasswordFormat"));
    if (Edit_NewPassword->text() != Edit_ConfirmPassword->text())
        return language->Get(QStringLiteral("ConfirmPasswordError"));
    // An empty string means the input is acceptable.
    return {};
}

void TForm_ResetPassword::Button_ResetClick()
{
    const QString problem = InputProblem();
    if (problem.isEmpty()) {
        accept();
        return;
    }
    ShowMessageDialog(Language()->Get(QStringLiteral("Message")), problem, TMsgDlgType::Warning,
                      {Language()->Get(QStringLiteral("mbOK"))}, QMessageBox::Ok);
    // Back in the box the message is about, its text ready to be replaced.
    QLineEdit *field = FieldToCorrect();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

QLineEdit *TForm_ResetPassword::FieldToCorrect() const
{
    for (QLineEdit *edit : {Edit_ResetCode, Edit_NewPassword, Edit_ConfirmPassword})
        if (edit->text().isEmpty())
            return edit;
    // Follows InputProblem: the new password when it fails the format, otherwise the confirmation,
    // whose problem is then its format or a mismatch.
    return passwordIsAcceptable(Edit_NewPassword->text()) ? Edit_ConfirmPassword : Edit_NewPassword;
}

bool ShowResetPasswordDialog(QString &ResetCode, QString &NewPassword, bool Again)
{
    TForm_ResetPassword *form = Form_ResetPassword;
    // A repeated run refills the previous entries and selects the code, so it can be retyped at
    // once.
    if (Again) {
        form->Edit_ResetCode->setText(ResetCode);
        form->Edit_NewPassword->setText(NewPassword);
        form->Edit_ConfirmPassword->setText(NewPassword);
        form->Edit_ResetCode->selectAll();
    }
    // Each run starts at the code, not where the last one was left.
    form->Edit_ResetCode->setFocus();
    // Cleared so a cancelled run hands back empty values.
    ResetCode.clear();
    NewPassword.clear();
    form->FitToText();
    CenterFormOn(nullptr, form);
    const bool confirmed = form->exec() == QDialog::Accepted;
    if (confirmed) {
        ResetCode = form->Edit_ResetCode->text();
        NewPassword = form->Edit_NewPassword->text();
    }
    // The entries, passwords included, do not stay in the widgets between runs; only Again fills
    // them back in.
    for (QLineEdit *edit : {form->Edit_ResetCode, form->Edit_NewPassword, form->Edit_ConfirmPassword})
        edit->clear();
    return confirmed;
}
