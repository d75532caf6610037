// The error dialog driven the way a user drives it: the modal dialog is found
// with activeModalWidget() and its buttons are clicked.
#include "tests/support/AccessibleTree.h"
#include "errors/Form_SmartException.h"
#include "localization/PropertyManager.h"
#include "localization/PropertySaveLoad.h"
#include "platform/ApplicationTitle.h"

#include "PrintQString.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

// An empty QWidget subclass; the fixture's instance is the owner handed to each MakeException
// call.
class TForm_Owner : public QWidget {
};

namespace {

// Looks up a push button by object name among the dialog's descendants, so the tests click the
// same buttons a user would; findChild yields nullptr when no button has that name.
QPushButton *button(QWidget *Dialog, const char *Name)
{
    return Dialog->findChild<QPushButton *>(QString::fromLatin1(Name));
}

// Runs Steps against the modal dialog once it is up; Steps close it.
void whenModal(std::function<void(QWidget *)> Steps)
{
    // A zero-delay single shot waits for the event loop to run again, which first happens inside
    // the modal loop that ShowSimple enters. So whenModal must be called before ShowSimple, and
    // Steps must close the dialog or ShowSimple never returns.
    QTimer::singleShot(0, [Steps] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        Steps(dialog);
    });
}

class FormSmartExceptionTest : public ::testing::Test {
protected:
    // Every test starts from the same fixed clock, time separator and application info, so the
    // report text does not change between runs, and Beep only counts instead of sounding.
    void SetUp() override
    {
        form.Beep = [this] { ++beeps; };
        form.Report().Clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); };
        form.Report().TimeSeparator = QStringLiteral(":");
        form.SetApplicationInfo(QStringLiteral("Zorvan 1.0.0.1"));
    }

    // The work area is the primary screen's geometry minus the space the desktop reserves for its
    // own panels.
    QRect workArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The frame, title bar included, must sit in the middle of the work area with integer halving:
    // a 1920-wide area at x 0 and a 400-wide frame give x 760.
    void expectCentred(QWidget *Dialog)
    {
        const QRect frame = Dialog->frameGeometry();
        EXPECT_EQ(frame.x(), workArea().left() + (workArea().width() - frame.width()) / 2);
        EXPECT_EQ(frame.y(), workArea().top() + (workArea().height() - frame.height()) / 2);
    }

    // Each test gets its own dialog, not the process-wide one from Form_SmartException(), so state
    // such as the details view does not carry over between tests.
    TForm_SmartException form;
    TForm_Owner owner;
    int beeps = 0;
};

} // namespace

TEST_F(FormSmartExceptionTest, DetailsTogglesTheViewsAndCopyGivesExactlyTheReport)
{
    // The message mixes quotes, an ampersand and a CRLF break, and the label must show it
    // unchanged.
    const EConvertError error(QStringLiteral("'x' & 'y' are not valid\r\nSecond line"));
    // MakeException fills the dialog without showing it and returns the report text that Copy
    // later places on the clipboard.
    const QString report = form.MakeException(&owner, error, true, QString());
    EXPECT_EQ(form.Label_Info->text(), error.message());
    // Cleared first so the clipboard check after Copy cannot pass on content left by an earlier
    // test.
    QGuiApplication::clipboard()->clear();

    bool ran = false;
    whenModal([&](QWidget *dialog) {
        EXPECT_EQ(dialog, &form);
        EXPECT_TRUE(form.Label_Info->isVisible());
        EXPECT_FALSE(form.Memo->isVisible());
        EXPECT_EQ(form.Button_Details->text(), QStringLiteral("Details"));
        expectCentred(dialog);

        // Details switches to the memo view: the dialog becomes one third of the work-area height,
        // e.g. 360 of 1080, at least half its width, and is centred again.
        button(dialog, "Button_Details")->click();
        EXPECT_TRUE(form.Memo->isVisible());
        EXPECT_FALSE(form.Label_Info->isVisible());
        EXPECT_EQ(form.Button_Details->text(), QStringLiteral("Simple"));
        EXPECT_EQ(dialog->height(), workArea().height() / 3);
        EXPECT_GE(dialog->width(), workArea().width() / 2);
        expectCentred(dialog);
        // The memo holds the report with CRLF turned into LF, e.g. "a\r\nb" shows as "a\nb", while
        // the clipboard gets the CRLF original.
        EXPECT_EQ(form.Memo->toPlainText(), QString(report).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

        button(dialog, "Button_Details")->click(); // pressed twice: back to the simple view
        EXPECT_FALSE(form.Memo->isVisible());
        EXPECT_TRUE(form.Label_Info->isVisible());
        EXPECT_EQ(form.Button_Details->text(), QStringLiteral("Details"));

        button(dialog, "Button_Copy")->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), report);

        ran = true;
        button(dialog, "Button_OK")->click();
    });
    // Blocks in the modal loop until OK hides the dialog; ran proves the queued steps executed,
    // rather than the loop ending some other way.
    form.ShowSimple();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FormSmartExceptionTest, ShowSetsCaptionMinimumSizeOnTopAndBeeps)
{
    whenModal([&](QWidget *dialog) {
        // The caption is the application title followed by " Exception".
        EXPECT_EQ(dialog->windowTitle(), ApplicationTitle() + QStringLiteral(" Exception"));
        EXPECT_EQ(dialog->minimumSize(), QSize(360, 130));
        // Shrinking below the minimum is refused: a 10x10 request leaves 360x130.
        dialog->resize(10, 10);
        EXPECT_EQ(dialog->size(), QSize(360, 130));
        EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        // One beep per show, counted through the fixture's Beep hook.
        EXPECT_EQ(beeps, 1);
        dialog->close(); // the close box hides it like OK
    });
    form.MakeException(&owner, Exception(QStringLiteral("short")), true, QString());
    form.ShowSimple();
    EXPECT_FALSE(form.isVisible());
}

// Enter is OK in both views, even with the focus on Details, which it used to
// toggle; each view keeps its size (no maximize button, no resizing).
TEST_F(FormSmartExceptionTest, EnterPressesOKInBothViewsAndEachViewHasAFixedSize)
{
    form.MakeException(&owner, Exception(QStringLiteral("short")), true, QString());
    // Runs the same checks once in the simple view and once after switching to details with a real
    // mouse click.
    for (const bool details : {false, true}) {
        SCOPED_TRACE(details ? "details" : "simple");
        bool ran = false;
        whenModal([&](QWidget *dialog) {
            ran = true;
            if (details)
                QTest::mouseClick(form.Button_Details, Qt::LeftButton);
            EXPECT_EQ(form.Memo->isVisible(), details);
            // Equal minimum and maximum sizes mean the user cannot resize either view.
            EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
            EXPECT_EQ(dialog->size(), dialog->minimumSize());
            form.Button_Details->setFocus();
            QTest::keyClick(form.Button_Details, Qt::Key_Return);
            // If Return did not close the dialog, OK is clicked so ShowSimple returns and the next
            // round can run.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "Enter did not close the dialog";
                form.Button_OK->click();
            }
        });
        form.ShowSimple();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(FormSmartExceptionTest, SimpleViewIsSizedToTheMessageAndButtonsSitFromTheRight)
{
    const QString message = QStringLiteral("A message long enough to make the dialog wider than its minimum width");
    whenModal([&](QWidget *dialog) {
        // The width of the message on one line in the label's font, which is the measure the
        // simple view sizes itself to.
        const QSize label = form.Label_Info->fontMetrics().size(0, message);
        // The dialog is the label width plus 77 pixels, within 2: a 400-pixel message gives 475 to
        // 479.
        EXPECT_NEAR(dialog->width(), 57 + label.width() + 20, 2);
        EXPECT_EQ(dialog->height(), 130); // 41 + one line + 40 is below the minimum
        const int panel = form.Panel_Action->width();
        EXPECT_EQ(panel, dialog->width());
        // Buttons are placed from the panel's right edge in steps of 85: on a 500-wide panel,
        // Details is at 415, Copy at 330 and OK at 245.
        EXPECT_EQ(form.Button_Details->x(), panel - 1 * (75 + 10));
        EXPECT_EQ(form.Button_Copy->x(), panel - 2 * (75 + 10));
        EXPECT_EQ(form.Button_OK->x(), panel - 3 * (75 + 10));
        EXPECT_EQ(form.Button_OK->y(), 8);
        // The label fills the dialog to the right of x 57 and leaves 41 pixels below it.
        EXPECT_EQ(form.Label_Info->geometry(), QRect(57, 0, dialog->width() - 57, dialog->height() - 41));
        button(dialog, "Button_OK")->click();
    });
    form.MakeException(&owner, Exception(message), true, QString());
    form.ShowSimple();
}

TEST_F(FormSmartExceptionTest, MessageWiderThanTheScreenKeepsTheDialogOnTheWorkArea)
{
    whenModal([&](QWidget *dialog) {
        EXPECT_LE(dialog->width(), workArea().width());
        EXPECT_TRUE(workArea().contains(dialog->frameGeometry()));
        button(dialog, "Button_OK")->click();
    });
    // 400 W characters make one line that can run wider than the screen, so the dialog must clamp
    // to the work area instead of growing with the text.
    form.MakeException(&owner, Exception(QString(400, u'W')), true, QString());
    form.ShowSimple();
}

// A long URL and a long server answer wrap inside the work area, the URL
// inside itself; the label grows until it holds the whole text.
TEST_F(FormSmartExceptionTest, LongMessagesWrapWithinTheWorkArea)
{
    // Fifty folder segments with no spaces give a URL that can only break inside itself; the body
    // repeats one sentence 30 times after a status line.
    const QString url = QStringLiteral("http://updates.example.com/") + QStringLiteral("a-long-folder-name/").repeated(50)
                        + QStringLiteral("index.xml?account=demo");
    const QString body = QStringLiteral("HTTP/1.1 500 Internal Server Error\r\n")
                         + QStringLiteral("<p>The server met an unexpected condition & could not answer.</p> ").repeated(30);
    for (const QString &message : {QStringLiteral("Could not load ") + url, body}) {
        whenModal([&](QWidget *dialog) {
            EXPECT_TRUE(workArea().contains(dialog->frameGeometry()));
            const QRect label = form.Label_Info->geometry();
            const QFontMetrics metrics(form.Label_Info->font());
            // Measured in a box of the label's width with practically unbounded height and
            // wrapping at any character, so the height counts breaks inside the URL too.
            const QRect wrapped =
                metrics.boundingRect(QRect(0, 0, label.width(), 1 << 20), Qt::TextWrapAnywhere, message);
            // More than three lines shows the text really wrapped, so the checks below test a
            // multi-line label.
            EXPECT_GT(wrapped.height(), 3 * metrics.lineSpacing());
            EXPECT_GE(label.height(), wrapped.height());
            // A heightForWidth no greater than the actual height means the label has room for
            // every wrapped line.
            EXPECT_LE(form.Label_Info->heightForWidth(label.width()), label.height());
            EXPECT_EQ(form.Label_Info->text(), message);
            button(dialog, "Button_OK")->click();
        });
        form.MakeException(&owner, Exception(message), true, QString());
        form.ShowSimple();
    }
}

TEST_F(FormSmartExceptionTest, ReusedForTheNextReportAndASecondReportWhileShownReplacesIt)
{
    int shown = 0;
    for (const char *message : {"first failure", "second failure"}) {
        whenModal([&, message](QWidget *dialog) {
            ++shown;
            EXPECT_EQ(form.Label_Info->text(), QString::fromLatin1(message));
            // A report arriving while the dialog is up replaces its contents, no second dialog.
            form.MakeException(&owner, Exception(QStringLiteral("while shown")), true, QString());
            // This nested ShowSimple must return at once without a second modal loop, because the
            // checks and the OK click that follow run only after it.
            form.ShowSimple();
            EXPECT_EQ(QApplication::activeModalWidget(), dialog);
            EXPECT_EQ(form.Label_Info->text(), QStringLiteral("while shown"));
            EXPECT_TRUE(form.Memo->toPlainText().contains(QStringLiteral("MESSAGE\nwhile shown\n")));
            button(dialog, "Button_OK")->click();
        });
        form.MakeException(&owner, Exception(QString::fromLatin1(message)), true, QString());
        form.ShowSimple();
    }
    EXPECT_EQ(shown, 2);
    // Each round made two reports, yet there were two shows and two beeps in all: the report made
    // while the dialog was shown replaced the text without beeping again.
    EXPECT_EQ(beeps, 2);
}

TEST_F(FormSmartExceptionTest, DetailsOfAnExceptionLeaveTheDialogAlone)
{
    form.MakeException(&owner, Exception(QStringLiteral("shown")), true, QString());
    // GetExceptionDetails builds a report for another exception, with CRLF line ends, and leaves
    // the label and memo of the already filled dialog untouched.
    const QString details = form.GetExceptionDetails(&owner, Exception(QStringLiteral("other")));
    EXPECT_TRUE(details.contains(QStringLiteral("MESSAGE\r\nother\r\n")));
    EXPECT_EQ(form.Label_Info->text(), QStringLiteral("shown"));
    EXPECT_FALSE(form.Memo->toPlainText().contains(QStringLiteral("other")));
}

TEST(FormSmartExceptionLanguage, TextsComeFromTheFormsLanguageSection)
{
    // The language file goes in a temporary folder and holds the dialog's section: three plain
    // keys for button texts and a Button_OK.Caption key.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("language_de.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Form_SmartException]\r\nCopy=Kopieren\r\nDetails=Einzelheiten\r\nSimple=Einfach\r\n"
               "Button_OK.Caption=Gut\r\n");
    file.close();
    // The shared loader is set only around construction, so the form must read its texts in its
    // constructor and keep them after the loader is removed.
    SetSharedLanguageSaveLoad(std::make_unique<TPropertySaveLoad>(file.fileName(), smIni32));
    TForm_SmartException form;
    SetSharedLanguageSaveLoad(nullptr);
    form.Beep = nullptr;

    EXPECT_EQ(form.Button_Copy->text(), QStringLiteral("Kopieren"));
    EXPECT_EQ(form.Button_OK->text(), QStringLiteral("Gut"));
    whenModal([&](QWidget *dialog) {
        EXPECT_EQ(form.Button_Details->text(), QStringLiteral("Einzelheiten"));
        button(dialog, "Button_Details")->click();
        EXPECT_EQ(form.Button_Details->text(), QStringLiteral("Einfach"));
        // The report is named in the same language, like every control.
        EXPECT_EQ(NameProblems(dialog), QStringList());
        // The memo's accessible name follows the translated Details text.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(form.Memo)->text(QAccessible::Name),
                  QStringLiteral("Einzelheiten"));
        button(dialog, "Button_OK")->click();
    });
    // A null owner is accepted.
    form.MakeException(nullptr, Exception(QStringLiteral("x")), true, QString());
    form.ShowSimple();
}

TEST(FormSmartExceptionInstance, OneDialogForTheProcess)
{
    // Form_SmartException() gives one instance for the whole process: two calls return the same
    // pointer.
    TForm_SmartException *dialog = Form_SmartException();
    EXPECT_EQ(dialog, Form_SmartException());
    EXPECT_EQ(dialog->objectName(), QStringLiteral("Form_SmartException"));
    // These object names are what button() and findChild look up in the other tests.
    for (const char *name : {"Image", "Label_Info", "Memo", "Panel_Action", "Button_Details", "Button_Copy", "Button_OK"})
        EXPECT_NE(dialog->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
}

// A screen reader hears the dialog as an alert with its message; every
// control is named; Tab, Space and Escape do the rest.
TEST_F(FormSmartExceptionTest, AnAlertNamedForScreenReadersAndWorkedByKeyboard)
{
    form.MakeException(&owner, Exception(QStringLiteral("Disk full")), true, QString());
    // Records accessibility events from here on, so the Alert raised when the dialog is shown gets
    // counted.
    TAccessibleEventRecorder recorder;
    QStringList problems;
    QList<QWidget *> stops;
    bool detailsShown = false;
    whenModal([&](QWidget *dialog) {
        // The dialog is made the active window so that setFocus and Tab move
        // QApplication::focusWidget() inside it.
        QApplication::setActiveWindow(dialog);
        problems << NameProblems(dialog);
        form.Button_OK->setFocus();
        // Three Tabs from OK visit Copy, then Details, then OK again, so the tab order cycles
        // among the three buttons.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget();
        }
        form.Button_Details->setFocus();
        // Space on the focused Details button acts like a click and shows the memo.
        QTest::keyClick(form.Button_Details, Qt::Key_Space);
        detailsShown = form.Memo->isVisible();
        problems << NameProblems(dialog);
        // Escape closes the dialog, which ends ShowSimple.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    form.ShowSimple();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(detailsShown);
    EXPECT_EQ(problems, QStringList());
    EXPECT_EQ(stops, (QList<QWidget *>{form.Button_Copy, form.Button_Details, form.Button_OK}));
    QAccessibleInterface *alert = QAccessible::queryAccessibleInterface(&form);
    // The dialog presents itself as an alert message whose description is the message text, and
    // exactly one Alert event is sent for it.
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_EQ(alert->text(QAccessible::Description), QStringLiteral("Disk full"));
    EXPECT_EQ(recorder.of(QAccessible::Alert, &form).size(), 1);
    // Without a language file, the memo's accessible name is the English "Details".
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.Memo)->text(QAccessible::Name), QStringLiteral("Details"));
}
