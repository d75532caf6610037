// The password-reset dialog driven as a user would: type into the three boxes,
// press Reset or Enter, read the warning, close it, go on or give up.
#include "localization/PropertyManager.h"
#include "localization/PropertySaveLoad.h"
#include "tests/errors/PrintQString.h"
#include "tests/support/AccessibleTree.h"
#include "server/Unit_ResetPassword.h"
#include "localization/Unit_Language.h"
#include "tests/errors/PrintQString.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Typed key by key; characters beyond ASCII arrive as their text, as an
// input method delivers them.
void typeText(QWidget *edit, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class ResetPasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResourceFolder = QStringLiteral(ZORVAN_SOURCE_DIR "/resource");
        CurrentLanguageCode = QStringLiteral("en_US");
        language = std::make_unique<TLanguage>();
        form = std::make_unique<TForm_ResetPassword>();
    }
    void TearDown() override
    {
        form.reset();
        language.reset();
        ResourceFolder = QStringLiteral("resource");
    }

    QString text(const char *id) const { return language->Get(QString::fromLatin1(id)); }

    // Types the three texts (an empty one is left alone) and presses Reset.
    // Returns the warning shown, or empty text when the dialog closed with OK;
    // after a warning it notes whether the dialog stayed up, then cancels.
    QString submit(const QString &code, const QString &password, const QString &confirmation)
    {
        QString warning;
        QTimer::singleShot(0, [&] {
            const std::pair<QLineEdit *, QString> input[] = {{form->Edit_ResetCode, code},
                                                              {form->Edit_NewPassword, password},
                                                              {form->Edit_ConfirmPassword, confirmation}};
            for (const auto &[edit, value] : input)
                typeText(edit, value);
            QTimer::singleShot(0, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box)
                    return; // the dialog took the input
                warning = box->text();
                box->button(QMessageBox::Ok)->click();
                QTimer::singleShot(0, [&] {
                    stayedOpen = QApplication::activeModalWidget() == form.get();
                    form->Button_Cancel->click();
                });
            });
            QTest::mouseClick(form->Button_Reset, Qt::LeftButton);
        });
        accepted = ShowResetPasswordDialog(shownCode, shownPassword);
        QCoreApplication::processEvents(); // the look for a warning that did not come
        return warning;
    }

    std::unique_ptr<TLanguage> language;
    std::unique_ptr<TForm_ResetPassword> form;
    QString shownCode;
    QString shownPassword;
    bool accepted = false;
    bool stayedOpen = false;
};

} // namespace

TEST_F(ResetPasswordTest, InputRulesRefuseWithTheirMessageAndKeepTheDialogOpen)
{
    const QString ninetyOne = QString(90, QLatin1Char('a')) + QLatin1Char('1');
    const struct {
        QString code, password, confirmation;
        QString expected;
    } cases[] = {
        {{}, {}, {}, language->Get(QStringLiteral("EmptyFields"),
                                   {QStringLiteral("Verification code, New password, Confirm password")})},
        {{}, QStringLiteral("abcdefg1"), {}, language->Get(QStringLiteral("EmptyFields"),
                                                           {QStringLiteral("Verification code, Confirm password")})},
        {QStringLiteral("1"), QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh"), text("PasswordFormat")},
        {QStringLiteral("1"), QStringLiteral("12345678"), QStringLiteral("12345678"), text("PasswordFormat")},
        {QStringLiteral("1"), QStringLiteral("ab1c"), QStringLiteral("ab1c"), text("PasswordFormat")},
        {QStringLiteral("1"), ninetyOne, ninetyOne, text("PasswordFormat")},
        // Letters outside a-z/A-Z do not count as letters.
        {QStringLiteral("1"), QStringLiteral("\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc12"),
         QStringLiteral("\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc12"), text("PasswordFormat")},
        // The confirmation is held to the rule too, before the comparison.
        {QStringLiteral("1"), QStringLiteral("abcdefg1"), QStringLiteral("abc"), text("PasswordFormat")},
        {QStringLiteral("1"), QStringLiteral("Secret123"), QStringLiteral("secret123"), text("ConfirmPasswordError")},
    };
    for (const auto &c : cases) {
        stayedOpen = false;
        EXPECT_EQ(submit(c.code, c.password, c.confirmation), c.expected) << c.password.toStdString();
        EXPECT_TRUE(stayedOpen) << c.password.toStdString();
        EXPECT_FALSE(accepted);
        EXPECT_TRUE(shownCode.isEmpty() && shownPassword.isEmpty());
        EXPECT_TRUE(form->Edit_ResetCode->text().isEmpty() && form->Edit_NewPassword->text().isEmpty()
                    && form->Edit_ConfirmPassword->text().isEmpty());
    }
}

TEST_F(ResetPasswordTest, ValidInputClosesWithTheCodeAndPasswordAndEmptiesTheBoxes)
{
    const QString ninety = QString(88, QLatin1Char('x')) + QStringLiteral("A1");
    // Blanks are text: a code of one blank passes the empty-field rule.
    for (const auto &[code, password] : {std::pair{QStringLiteral(" "), QStringLiteral("abcdefg1")},
                                         std::pair{QStringLiteral("123456"), ninety},
                                         std::pair{QStringLiteral("42"), QStringLiteral("p\u00e4ss w0rd!")}}) {
        EXPECT_EQ(submit(code, password, password), QString()) << password.toStdString();
        EXPECT_TRUE(accepted);
        EXPECT_EQ(shownCode, code);
        EXPECT_EQ(shownPassword, password);
        EXPECT_TRUE(form->Edit_ResetCode->text().isEmpty() && form->Edit_NewPassword->text().isEmpty()
                    && form->Edit_ConfirmPassword->text().isEmpty());
    }
}

TEST_F(ResetPasswordTest, EnterResetsAndEscapeCancels)
{
    QTimer::singleShot(0, [&] {
        QApplication::setActiveWindow(form.get());
        ASSERT_EQ(QApplication::focusWidget(), form->Edit_ResetCode);
        QTest::keyClicks(form->Edit_ResetCode, QStringLiteral("7"));
        QTest::keyClick(form->Edit_ResetCode, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), form->Edit_NewPassword);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Secret123"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), form->Edit_ConfirmPassword);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Secret123"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(ShowResetPasswordDialog(shownCode, shownPassword));
    EXPECT_EQ(shownCode, QStringLiteral("7"));
    EXPECT_EQ(shownPassword, QStringLiteral("Secret123"));

    QTimer::singleShot(0, [&] {
        QTest::keyClicks(form->Edit_ResetCode, QStringLiteral("7"));
        QTest::keyClick(form->Edit_ResetCode, Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowResetPasswordDialog(shownCode, shownPassword));
    EXPECT_TRUE(shownCode.isEmpty());
    EXPECT_TRUE(form->Edit_ResetCode->text().isEmpty());
}

// After a warning the focus is back in the box it is about, ready to retype;
// every control is named as its label, in English and German.
TEST_F(ResetPasswordTest, AWarningPutsTheFocusInTheBoxToCorrectAndEveryControlIsNamed)
{
    const struct {
        const char *code, *password, *confirmation;
        QLineEdit *TForm_ResetPassword::*expected;
    } cases[] = {
        {"", "Secret123", "Secret123", &TForm_ResetPassword::Edit_ResetCode},
        {"7", "Secret123", "", &TForm_ResetPassword::Edit_ConfirmPassword},
        {"7", "short", "short", &TForm_ResetPassword::Edit_NewPassword},
        {"7", "Secret123", "Secret124", &TForm_ResetPassword::Edit_ConfirmPassword},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code) + "/" + c.password + "/" + c.confirmation);
        QWidget *focused = nullptr;
        QStringList problems;
        QTimer::singleShot(0, [&] {
            QApplication::setActiveWindow(form.get());
            problems = NameProblems(form.get());
            QTest::keyClicks(form->Edit_ResetCode, QString::fromLatin1(c.code));
            QTest::keyClicks(form->Edit_NewPassword, QString::fromLatin1(c.password));
            QTest::keyClicks(form->Edit_ConfirmPassword, QString::fromLatin1(c.confirmation));
            // The warning is closed with Enter; then the focus is looked at and the dialog left.
            QTimer::singleShot(0, [&] {
                if (QWidget *box = QApplication::activeModalWidget(); box && box != form.get())
                    QTest::keyClick(box, Qt::Key_Return);
            });
            QTest::keyClick(form->Edit_ConfirmPassword, Qt::Key_Return);
            // The dialog's own focus, which it has again as the box goes.
            focused = form->focusWidget();
            QTest::keyClick(form.get(), Qt::Key_Escape);
        });
        EXPECT_FALSE(ShowResetPasswordDialog(shownCode, shownPassword));
        EXPECT_EQ(focused, form.get()->*c.expected);
        EXPECT_EQ(problems, QStringList());
    }
    SetSharedLanguageSaveLoad(
        std::make_unique<TPropertySaveLoad>(QStringLiteral(ZORVAN_SOURCE_DIR "/resource/language/language_de_DE.ini")));
    TForm_ResetPassword german;
    SetSharedLanguageSaveLoad(nullptr);
    german.show();
    EXPECT_EQ(NameProblems(&german), QStringList());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(german.Edit_NewPassword)->text(QAccessible::Name),
              german.Label_NewPassword->text());
}
