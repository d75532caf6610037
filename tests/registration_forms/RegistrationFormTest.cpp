/*
 * Runs the registration form end to end against a local test server that hosts the demo
 * registration service. The fixture's route records each request body and can do four things: hold
 * the answer until release(), answer with a test's own text, fail every request with a fatal
 * error, or fail "registrate" with status 500. The route runs on the server's thread, so requests,
 * hold and the wait between them go through lock and changed, while the tests drive the form on
 * the GUI thread through FormDriver and waitUntil. Later tests build editors and the link window
 * on their own, and check keyboard order and screen reader names.
 */
#include "demo/server/DemoRegistration.h"
#include "localization/PropertyManager.h"
#include "localization/PropertySaveLoad.h"
#include "localization/Unit_Language.h"
#include "platform/WebEngineLibrary.h"
#include "registration/WebDialog.h"
#include "tests/errors/PrintQString.h"
#include "tests/registration_forms/FormDriver.h"
#include "tests/support/AccessibleTree.h"
#include "tests/support/TestServer.h"

#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// The tests take a red style sheet on the value panel as the sign that a field is marked.
bool isRed(TVisualField_Common *Editor)
{
    return Editor->Panel_Value->styleSheet().contains(S("#ff0000"));
}

// The demo service behind a route that records every request and can hold
// answers, fail "registrate" at the transport or end the registration.
class RegistrationFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResourceFolder = S(ZORVAN_SOURCE_DIR "/resource");
        language = std::make_unique<TLanguage>();
        // The body is recorded and waiters are woken before the hold wait, so a test can wait for
        // the request count while the answer is still held. Answers are chosen in this order: the
        // test's own non-empty one, the fatal error, a 500 for "registrate" when failRegistrate is
        // set, and otherwise the demo service.
        server.route("POST", S("/registration"), [this](const httplib::Request &req, httplib::Response &res) {
            const QByteArray body = QByteArray::fromStdString(req.body);
            std::unique_lock guard(lock);
            requests.append(body);
            changed.notify_all();
            // The wait blocks until release() clears hold. TearDown also calls release(), so a
            // held handler never keeps the server thread waiting after a test.
            changed.wait(guard, [this] { return !hold; });
            const QByteArray own = answer ? answer(body) : QByteArray();
            if (!own.isEmpty())
                res.set_content(own.toStdString(), "application/json");
            else if (fatal)
                res.set_content(R"({"error":{"code":-1,"message":"","data":"Registration is closed"}})", "application/json");
            else if (failRegistrate && body.contains("\"registrate\""))
                res.status = 500;
            else
                res.set_content(demo.Answer(body).toStdString(), "application/json");
        });
        // A 300 by 470 host fits the pages; the wheel tests shrink it to 260 so the second page
        // scrolls.
        host.resize(300, 470);
        auto *layout = new QVBoxLayout(&host);
        form = new TForm_Registration(&host);
        layout->addWidget(form);
        form->URL = server.url(S("/registration"));
        form->ProviderId = S("P1");
        form->Language = S("en_US");
        // The first entry is the initial choice. Its code and office are sent as "DEMO:12", while
        // an entry without an office sends only "REAL".
        form->Entries = QList<TRegistrationEntry>{{S("Demo"), S("DEMO"), S("12")}, {S("Real"), S("REAL"), std::nullopt}};
        // Exceptions raised in the form's handlers are counted instead of propagated; tests expect
        // 0 or wait for a given count.
        form->OnException = [this](QObject *, std::exception_ptr) { ++failures; };
    }
    void TearDown() override
    {
        // Releasing before the delete lets a held handler finish while the form still exists.
        release();
        // form is a QPointer, so if a test has already deleted it, this deletes null and does
        // nothing.
        delete form;
        language.reset();
    }

    void release()
    {
        std::lock_guard guard(lock);
        hold = false;
        changed.notify_all();
    }
    QList<QByteArray> received()
    {
        std::lock_guard guard(lock);
        return requests;
    }
    void showFirstPage()
    {
        host.show();
        // Page 1 appears only after both initial requests have been answered, as the first test
        // counts.
        ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 1; }));
    }
    void reachSecondPage()
    {
        showFirstPage();
        fillPersonalPage(*form, S("ada@example.com"));
        click(form->Button_Submit);
        // The page's editors are shown once the event loop has laid it out.
        ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 2 && editorOf(*form, S("terms"))->isVisible(); }));
    }
    void fillTermsPage()
    {
        typeDate(*form, S("birth_date"), S("1990-05-04"));
        pick(*form, S("country"), S("Germany"));
        tick(*form, S("terms"));
    }
    void completeRegistration()
    {
        reachSecondPage();
        fillTermsPage();
        click(form->Button_Submit);
        // rsRegistrateEnd is only reached after the registrate answer has been processed.
        ASSERT_TRUE(waitUntil([&] { return form->State() == rsRegistrateEnd; }));
    }

    std::unique_ptr<TLanguage> language;
    TestServer server;
    // demo takes server, so server must stay declared before it to be constructed first.
    DemoRegistration demo{server};
    std::mutex lock;
    std::condition_variable changed;
    QList<QByteArray> requests;
    // hold, fatal and failRegistrate are read by the handler on the server thread while it holds
    // lock.
    bool hold = false;
    bool fatal = false;
    bool failRegistrate = false;
    // An answer of the test's own, where it gives one; else the demo's.
    std::function<QByteArray(const QByteArray &)> answer;
    QWidget host;
    // QPointer turns null when a test deletes the form, which keeps TearDown's delete harmless.
    QPointer<TForm_Registration> form;
    int failures = 0;
};

TEST_F(RegistrationFormTest, FirstTwoRequestsSendTheChosenEntryWithItsOffice)
{
    showFirstPage();
    const QList<QByteArray> sent = received();
    // Exactly two requests: the first asks for fields with an empty set, and the second carries
    // the chosen entry.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].startsWith(R"({"jsonrpc": "2.0", "method": "fields", "params": {"fields": {},)")) << sent[0].constData();
    EXPECT_TRUE(sent[1].contains(R"( "entry":"DEMO:12")")) << sent[1].constData();
    EXPECT_EQ(form->ComboBox_SystemType->currentText(), S("Demo"));
    EXPECT_FALSE(form->Button_Back->isVisible());
    EXPECT_EQ(form->Button_Submit->text(), S("Next"));

    // Choosing Real discards the pages and asks again with REAL.
    form->ComboBox_SystemType->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt only emits on user interaction, so the
    // test emits it to act as the user.
    emit form->ComboBox_SystemType->activated(1);
    ASSERT_TRUE(waitUntil([&] { return received().size() == 3 && form->PageIndex() == 1; }));
    EXPECT_TRUE(received()[2].contains(R"( "entry":"REAL")"));
    EXPECT_EQ(form->Fields().PageCount(), 2);
}

TEST_F(RegistrationFormTest, PagesGoForwardAndBackAndAReceivedPageNeedsNoRequest)
{
    showFirstPage();
    // With nothing typed, no third request is sent; marking the fields is purely local.
    click(form->Button_Submit); // required fields empty: stays, marked
    EXPECT_EQ(form->PageIndex(), 1);
    EXPECT_TRUE(isRed(editorOf(*form, S("first_name"))));
    EXPECT_EQ(received().size(), 2);

    fillPersonalPage(*form, S("ada@example.com"));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 2; }));
    EXPECT_TRUE(form->Button_Back->isVisible());
    EXPECT_EQ(form->Button_Submit->text(), S("Submit"));
    EXPECT_EQ(form->Label_Page->text(), S("Page 2"));
    for (const char *id : {"birth_date", "country", "phone", "newsletter", "terms"})
        EXPECT_NE(editorOf(*form, S(id)), nullptr) << id;
    // "source" gets no editor on page 2, yet it is sent with registrate below, as a hidden field.
    EXPECT_EQ(editorOf(*form, S("source")), nullptr);

    click(form->Button_Back);
    EXPECT_EQ(form->PageIndex(), 1);
    EXPECT_FALSE(form->Button_Back->isVisible());
    EXPECT_EQ(editorOf<TVisualField_Edit>(*form, S("first_name"))->Edit->text(), S("Ada"));
    // A page received before is shown again without another request, so the count must not change.
    const qsizetype before = received().size();
    click(form->Button_Submit);
    EXPECT_EQ(form->PageIndex(), 2);
    EXPECT_EQ(received().size(), before);
}

TEST_F(RegistrationFormTest, RejectedEmailShowsTheReasonUntilTheFirstKeystroke)
{
    showFirstPage();
    // The demo service rejects this address, which keeps page 1 and puts the form in
    // rsWarningFields.
    fillPersonalPage(*form, S("used@example.com"));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return form->State() == rsWarningFields; }));
    EXPECT_EQ(form->PageIndex(), 1);
    EXPECT_EQ(form->Label_Caption->text(), S("Please correct the marked fields."));
    auto *email = editorOf<TVisualField_Edit>(*form, S("email"));
    const QString reason = S("This e-mail address is already used.");
    EXPECT_TRUE(isRed(email));
    EXPECT_EQ(email->toolTip(), reason);
    EXPECT_EQ(email->Edit->toolTip(), reason); // the input's own, over the frame's
    EXPECT_TRUE(email->Label_Warning->isVisible());
    EXPECT_EQ(email->Label_Warning->text(), reason);
    EXPECT_FALSE(isRed(editorOf(*form, S("first_name"))));
    EXPECT_FALSE(editorOf(*form, S("first_name"))->Label_Warning->isVisible());
    EXPECT_EQ(editorOf<TVisualField_Edit>(*form, S("first_name"))->Edit->text(), S("Ada"));

    // The first keystroke clears only this field's mark. The warning label is hidden and the
    // field's hint returns as the tooltip on both the frame and the input.
    QTest::keyClick(email->Edit, Qt::Key_X);
    EXPECT_FALSE(isRed(email));
    EXPECT_FALSE(email->Label_Warning->isVisible());
    EXPECT_EQ(email->toolTip(), S("Your login and password are sent here"));
    EXPECT_EQ(email->Edit->toolTip(), S("Your login and password are sent here"));
    // The last mark went: so does the request to correct.
    EXPECT_EQ(form->Label_Caption->text(), S("Please fill out the form to register. All fields are required."));

    // With an accepted address, the next page comes and the state moves on to rsFieldsComplete.
    typeInto(*form, S("email"), S("ada@example.com"));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 2; }));
    EXPECT_EQ(form->State(), rsFieldsComplete);
}

TEST_F(RegistrationFormTest, CorrectionRequestStaysWhileAMarkIsLeft)
{
    // The own answer applies only once the request carries "email", which is page 1's submission.
    // The initial requests get an empty result here and fall through to the demo service.
    answer = [](const QByteArray &Body) -> QByteArray {
        if (!Body.contains("\"email\""))
            return {};
        return R"({"error":{"code":-32005,"message":"Please correct the marked fields.",
                   "data":{"first_name":"Too short.","email":"Unknown domain."}}})";
    };
    showFirstPage();
    fillPersonalPage(*form, S("ada@example.com"));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return form->State() == rsWarningFields; }));
    EXPECT_EQ(editorOf(*form, S("first_name"))->Label_Warning->text(), S("Too short."));
    // Clearing one of the two marks keeps the request to correct; only clearing the last one
    // restores the usual caption.
    QTest::keyClick(editorOf<TVisualField_Edit>(*form, S("email"))->Edit, Qt::Key_X);
    EXPECT_EQ(form->Label_Caption->text(), S("Please correct the marked fields."));
    QTest::keyClick(editorOf<TVisualField_Edit>(*form, S("first_name"))->Edit, Qt::Key_X);
    EXPECT_EQ(form->Label_Caption->text(), S("Please fill out the form to register. All fields are required."));
}

TEST_F(RegistrationFormTest, UntickedAgreementGetsARedBorderAndNoRequest)
{
    reachSecondPage();
    const qsizetype before = received().size();
    // An unticked required agreement is caught in the form itself: the warning panel shows and the
    // request count stays the same.
    click(form->Button_Submit);
    auto *terms = editorOf<TVisualField_CheckBox>(*form, S("terms"));
    EXPECT_TRUE(terms->Panel_Warning->isVisible());
    EXPECT_EQ(terms->toolTip(), S("Please read and accept this agreement."));
    EXPECT_EQ(received().size(), before);
    tick(*form, S("terms"));
    EXPECT_FALSE(terms->Panel_Warning->isVisible());
}

class RegistrationSuccessTest : public RegistrationFormTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RegistrationSuccessTest, ShowsTheAccountAndStartTradingAccepts)
{
    // The parameter decides whether the success view shows the login and password.
    form->ShowUserCredentials = GetParam();
    completeRegistration();
    const QByteArray registrate = received().last();
    EXPECT_TRUE(registrate.contains(R"("method": "registrate")"));
    // The registrate request carries the fields but no language. The hidden "source" field and the
    // ticked checkbox are sent as text values.
    EXPECT_FALSE(registrate.contains("language"));
    EXPECT_TRUE(registrate.contains(R"( "source":"loader")"));
    EXPECT_TRUE(registrate.contains(R"( "terms":"true")"));
    EXPECT_TRUE(form->Panel_Info->isVisible());
    EXPECT_FALSE(form->ScrollBox_Fields->isVisible());
    EXPECT_FALSE(form->Button_Submit->isVisible());
    EXPECT_TRUE(form->Panel_Successfull->isVisible());
    EXPECT_EQ(form->Label_Email->text(), S("ada@example.com"));
    EXPECT_EQ(form->Label_Message->text(), S("Your registration was successful."));
    EXPECT_EQ(form->Panel_LoginPassword->isVisible(), GetParam());
    // In the success view the Back button becomes Start Trading, and it is shown only together
    // with the credentials.
    EXPECT_EQ(form->Button_Back->isVisible(), GetParam());
    // The entry is reported by its shown name, "Demo", not by the code sent to the service.
    EXPECT_EQ(form->RegistrationInfo().Entry, S("Demo"));
    if (!GetParam())
        return;
    // The login and password are the ones the demo service returns for this registration.
    EXPECT_EQ(form->Label_Lgn->text(), S("demo1001"));
    EXPECT_EQ(form->Label_Pswd->text(), S("pw7007x"));
    EXPECT_EQ(form->Button_Back->text(), S("Start Trading"));
    // The button must be centred in the action panel; the one-pixel tolerance allows for integer
    // halving.
    const int centred = (form->Panel_Action->width() - form->Button_Back->width()) / 2;
    EXPECT_NEAR(form->Button_Back->x(), centred, 1);
    bool accepted = false;
    QObject::connect(form, &QDialog::accepted, [&] { accepted = true; });
    click(form->Button_Back);
    EXPECT_TRUE(accepted);
}
INSTANTIATE_TEST_SUITE_P(Credentials, RegistrationSuccessTest, ::testing::Bool());

TEST_F(RegistrationFormTest, FatalErrorShowsTheServiceTextWithoutButtons)
{
    // With fatal set, even the first fields request fails with code -1. That is not a rejection,
    // so the form goes to rsError and shows the data as JSON text, with its quotes.
    fatal = true;
    host.show();
    ASSERT_TRUE(waitUntil([&] { return form->State() == rsError; }));
    EXPECT_EQ(form->Label_Message->text(), S("\"Registration is closed\""));
    EXPECT_FALSE(form->Label_Message->font().bold());
    EXPECT_FALSE(form->Panel_Action->isVisible());
    EXPECT_FALSE(form->Image->isVisible());
    EXPECT_TRUE(form->close()); // the user leaves the tab without a question
}

TEST_F(RegistrationFormTest, PendingRequestOutlivesTheForm)
{
    showFirstPage();
    // Holding answers only the page 1 submission; the two initial requests were answered before
    // this.
    hold = true;
    fillPersonalPage(*form, S("ada@example.com"));
    click(form->Button_Submit);
    // A third request means the submission is waiting in the handler.
    ASSERT_TRUE(waitUntil([&] { return received().size() == 3; }));
    delete form; // the tab is left
    release();
    // The answer arrives with nobody to take it.
    QTest::qWait(300);
    // After the form is gone, the late answer must not raise an exception through OnException.
    EXPECT_EQ(failures, 0);
}

TEST_F(RegistrationFormTest, ClosingWaitsForRegistrateButNotAfterItFailed)
{
    reachSecondPage();
    fillTermsPage();
    failRegistrate = true;
    hold = true;
    click(form->Button_Submit);
    // Four requests means two initial ones, page 1's submission and the held registrate.
    ASSERT_TRUE(waitUntil([&] { return received().size() == 4; }));
    EXPECT_EQ(form->State(), rsRegistrateBegin);
    EXPECT_TRUE(form->Timer_Progress->isActive());
    EXPECT_FALSE(form->Panel_Action->isVisible());
    // close is refused while registrate is pending; no message box is answered at this point.
    EXPECT_FALSE(form->close());
    release();
    // The 500 reaches OnException once, and the state stays at rsRegistrateBegin instead of moving
    // on.
    ASSERT_TRUE(waitUntil([&] { return failures == 1; }));
    EXPECT_EQ(form->State(), rsRegistrateBegin);
    QString question;
    // The single-shot runs inside the message box's own event loop, started by close, and presses
    // Ok there.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        question = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_TRUE(form->close());
    EXPECT_EQ(question, S("Do you really want to cancel the registration?"));
}

TEST_F(RegistrationFormTest, AnimationRunsThroughEightFrames)
{
    for (int frame = 0; frame < 9; ++frame)
        form->Timer_ProgressTimer();
    EXPECT_EQ(form->Image->pixmap().toImage(), TForm_Registration::ImageList().at(0).toImage());
    EXPECT_EQ(TForm_Registration::ImageList().size(), 9);
    EXPECT_NE(TForm_Registration::ImageList().at(1).toImage(), TForm_Registration::ImageList().at(0).toImage());
}

TEST_F(RegistrationFormTest, RequiredDateStartsEmptyAndIsNotSentUntilChosen)
{
    reachSecondPage();
    auto *birth = editorOf<TVisualField_DateTime>(*form, S("birth_date"));
    // A required date starts empty and shows the format as its text instead of a default date.
    EXPECT_TRUE(birth->IsEmpty());
    EXPECT_EQ(birth->DateTimePicker->text(), S("yyyy-MM-dd"));
    pick(*form, S("country"), S("Germany"));
    tick(*form, S("terms"));
    const qsizetype before = received().size();
    click(form->Button_Submit);
    // The empty date is marked, nothing is sent and the state stays rsFieldsComplete.
    EXPECT_TRUE(isRed(birth));
    EXPECT_EQ(received().size(), before);
    EXPECT_EQ(form->State(), rsFieldsComplete);

    typeDate(*form, S("birth_date"), S("1990-05-04"));
    EXPECT_FALSE(isRed(birth));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return form->State() == rsRegistrateEnd; }));
    // A typed date is sent in yyyy-MM-dd form.
    EXPECT_TRUE(received().last().contains(R"( "birth_date":"1990-05-04")")) << received().last().constData();
}

// A date field that takes the value of a text field ("Ada") cannot show it.
TEST_F(RegistrationFormTest, UnreadableDateLeavesThePageLabelAndButtonsConsistent)
{
    // The answer to page 1's submission brings a DATE field linked to first_name, whose typed text
    // is not a date.
    answer = [](const QByteArray &Body) -> QByteArray {
        if (!Body.contains("\"email\""))
            return {};
        return R"({"result":{"completed":false,"fields":[
            {"id":"city","name":"City","hidden":false,"type":"TEXT","hint":"","link":"","required":false,"value":""},
            {"id":"born","name":"Born","hidden":false,"type":"DATE","hint":"","link":"first_name","required":true,"value":""}]}})";
    };
    showFirstPage();
    fillPersonalPage(*form, S("ada@example.com"));
    click(form->Button_Submit);
    // Building page 2 throws, and the exception arrives at OnException once.
    ASSERT_TRUE(waitUntil([&] { return failures == 1; }));
    // Index, label and buttons still describe page 2, but none of its editors were created and
    // page 1's are gone. Back then restores page 1 with the typed text.
    EXPECT_EQ(form->PageIndex(), 2);
    EXPECT_EQ(form->Label_Page->text(), S("Page 2"));
    EXPECT_TRUE(form->Button_Back->isVisible());
    EXPECT_EQ(form->Button_Submit->text(), S("Next"));
    EXPECT_EQ(editorOf(*form, S("city")), nullptr); // no half-built page
    EXPECT_EQ(editorOf(*form, S("first_name")), nullptr);
    click(form->Button_Back);
    EXPECT_EQ(form->PageIndex(), 1);
    EXPECT_EQ(editorOf<TVisualField_Edit>(*form, S("first_name"))->Edit->text(), S("Ada"));
}

TEST_F(RegistrationFormTest, TextsFromTheServiceAreNeverMarkup)
{
    answer = [](const QByteArray &Body) -> QByteArray {
        if (!Body.contains("\"email\""))
            return {};
        return R"({"error":{"code":-32005,"message":"<b>Fix</b> these",
                   "data":{"email":"<i>taken</i>"}}})";
    };
    showFirstPage();
    fillPersonalPage(*form, S("ada@example.com"));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return form->State() == rsWarningFields; }));
    auto *email = editorOf<TVisualField_Edit>(*form, S("email"));
    // Every label that shows service text uses Qt::PlainText, so the tags appear literally, as the
    // next check shows.
    for (QLabel *label : {form->Label_Caption, form->Label_Message, email->Label_Caption, email->Label_Warning})
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_EQ(form->Label_Caption->text(), S("<b>Fix</b> these"));
    // A tooltip that looks like markup is handed to Qt escaped.
    EXPECT_TRUE(email->Edit->toolTip().contains(S("&lt;i&gt;taken&lt;/i&gt;"))) << email->Edit->toolTip().toStdString();
    // The frame's tooltip is escaped too, not only the input's.
    EXPECT_TRUE(email->toolTip().contains(S("&lt;i&gt;taken&lt;/i&gt;")));
}

TEST_F(RegistrationFormTest, LeavingAsksOnlyWhenSomethingWasTypedOrSent)
{
    int questions = 0;
    QTimer answerer;
    // The timer polls every 20 ms for a modal message box, counts it and presses Cancel, so a
    // close that asks can return.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++questions;
            box->button(QMessageBox::Cancel)->click();
        }
    });
    answerer.start(20);
    showFirstPage();
    // After a submit with nothing typed, the form closes without a question.
    click(form->Button_Submit); // nothing typed: marked, nothing sent
    EXPECT_EQ(received().size(), 2);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(questions, 0);

    // The first close hid the form, so it is shown again before the keystroke.
    form->show();
    QTest::keyClicks(editorOf<TVisualField_Edit>(*form, S("first_name"))->Edit, S("A"));
    // Once something was typed, close asks, and Cancel keeps the form open.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(questions, 1);
}

TEST_F(RegistrationFormTest, EnterSubmitsAndEscapeLeavesTheFormAsItIs)
{
    showFirstPage();
    fillPersonalPage(*form, S("ada@example.com"));
    QLineEdit *password = editorOf<TVisualField_Edit>(*form, S("password"))->Edit;
    // Escape inside a field neither closes the form nor clears the text; Return submits the page.
    QTest::keyClick(password, Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(password->text(), S("s3cret"));
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 2; }));
}

class LinkWindowAnswerTest : public RegistrationFormTest, public ::testing::WithParamInterface<bool> {};

// The answer to a pending request arrives while the user reads the terms:
// the page is rebuilt behind the window, and the editor whose link opened
// it lives until its handler has returned.
TEST_P(LinkWindowAnswerTest, AnswerWhileTheLinkWindowIsOpen)
{
    // The parameter chooses whether the page 2 submission is rejected or answered with a final
    // page.
    const bool rejected = GetParam();
    // The path must be set before the link window creates its web view.
    WebEngineLibraryPath() = S(ZORVAN_BINARY_DIR "/libzorvan_webstrip.so");
    const QString terms = server.url(S("/terms.html"));
    // A request without "agree" gets the page holding the link checkbox. The later request
    // carrying "agree" gets either a rejection of that field or a completed page with "city".
    answer = [&](const QByteArray &Body) -> QByteArray {
        if (!Body.contains("\"email\""))
            return {};
        if (!Body.contains("\"agree\""))
            return QStringLiteral(R"({"result":{"completed":false,"fields":[{"id":"agree","name":"I agree",
                "hidden":false,"type":"LOCAL_BOOLEAN_WITH_URL","hint":"","link":"","required":true,
                "value":[{"val1":"%1","val2":"Terms"}]}]}})").arg(terms).toUtf8();
        if (rejected)
            return R"({"error":{"code":-32005,"message":"Please correct the marked fields.","data":{"agree":"Read them first."}}})";
        return R"({"result":{"completed":true,"fields":[{"id":"city","name":"City","hidden":false,"type":"TEXT",
            "hint":"","link":"","required":false,"value":""}]}})";
    };
    showFirstPage();
    fillPersonalPage(*form, S("ada@example.com"));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 2; }));
    tick(*form, S("agree"));
    // The hold keeps the page 2 answer waiting until the link window is open.
    hold = true;
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return received().size() == 4; }));

    QPointer<TVisualField_CheckBox> clicked = editorOf<TVisualField_CheckBox>(*form, S("agree"));
    bool windowShown = false;
    bool aliveBehindTheWindow = false;
    // The single-shot runs inside the link window's modal loop, which the label click below
    // starts. It releases the answer, waits until it is processed, and checks that the old editor
    // still exists but is hidden behind the window.
    QTimer::singleShot(0, [&] {
        auto *window = qobject_cast<TForm_IEBrowser *>(QApplication::activeModalWidget());
        windowShown = window != nullptr;
        release();
        const bool answered =
            waitUntil([&] { return rejected ? form->State() == rsWarningFields : form->PageIndex() == 3; });
        aliveBehindTheWindow = answered && clicked && !clicked->isVisible();
        if (window)
            window->close();
    });
    QTest::mouseClick(clicked->Label_Value, Qt::LeftButton);
    EXPECT_TRUE(windowShown);
    EXPECT_TRUE(aliveBehindTheWindow);
    // The old editor is deleted only when deferred deletions run, after the click handler has
    // returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clicked.isNull());
    if (rejected) {
        auto *again = editorOf<TVisualField_CheckBox>(*form, S("agree"));
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->isVisible());
        // The rebuilt page keeps the tick and shows the service's reason.
        EXPECT_TRUE(again->CheckBox->isChecked());
        EXPECT_EQ(again->Label_Warning->text(), S("Read them first."));
    } else {
        EXPECT_NE(editorOf(*form, S("city")), nullptr);
    }
    EXPECT_EQ(failures, 0);
}
INSTANTIATE_TEST_SUITE_P(RejectionOrPage, LinkWindowAnswerTest, ::testing::Bool());

void turnWheel(QWidget *Under, int Delta)
{
    const QPointF at(Under->width() / 2.0, Under->height() / 2.0);
    // The event is sent straight to the widget at its centre with a vertical angle delta, so no
    // real mouse moves and the focus stays put.
    QWheelEvent wheel(at, Under->mapToGlobal(at), {}, QPoint(0, Delta), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Under, &wheel);
}

TEST_F(RegistrationFormTest, WheelMovesEightPixelsANotchInProportionToItsAngle)
{
    host.resize(300, 260);
    reachSecondPage();
    QScrollBar *bar = form->ScrollBox_Fields->verticalScrollBar();
    // Eight pixels per 120 units, with partial turns accumulating. For example, -120, -120 then
    // +120 gives 16 - 8 = 8, and -60 alone gives 4. A maximum above 24 leaves room for every case.
    ASSERT_GT(bar->maximum(), 24);
    const struct {
        std::vector<int> deltas;
        int moved;
    } cases[] = {
        {{-120, -120, 120}, 8}, {{-240}, 16}, {{-60, -60}, 8}, {{-60}, 4}, {{-15, -15, -15, -15, -15, -15, -15, -15}, 8},
    };
    for (const auto &c : cases) {
        bar->setValue(0);
        for (const int delta : c.deltas)
            turnWheel(form->ScrollBox_Fields->viewport(), delta);
        EXPECT_EQ(bar->value(), c.moved) << c.deltas.size() << " turns of " << c.deltas.front();
    }
}

TEST_F(RegistrationFormTest, WheelOverAnUnfocusedListOrDateScrollsThePage)
{
    host.resize(300, 260);
    reachSecondPage();
    pick(*form, S("country"), S("Germany"));
    typeDate(*form, S("birth_date"), S("1990-05-04"));
    QComboBox *country = editorOf<TVisualField_ComboBox>(*form, S("country"))->ComboBox;
    QDateEdit *birth = editorOf<TVisualField_DateTime>(*form, S("birth_date"))->DateTimePicker;
    QScrollBar *bar = form->ScrollBox_Fields->verticalScrollBar();
    // Without focus, a combo or date editor passes the turn to the page: the bar moves 8 and the
    // values stay.
    ASSERT_GT(bar->maximum(), 16);
    for (QWidget *control : {static_cast<QWidget *>(country), static_cast<QWidget *>(birth)}) {
        form->ScrollBox_Fields->setFocus();
        bar->setValue(0);
        turnWheel(control, -120);
        EXPECT_EQ(bar->value(), 8) << control->objectName().toStdString();
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus); // a turn does not take the focus
    }
    EXPECT_EQ(country->currentText(), S("Germany"));
    EXPECT_EQ(birth->date(), QDate(1990, 5, 4));

    // With the focus the control takes the turn.
    birth->setFocus();
    bar->setValue(0);
    // With the focus, the date editor takes the turn: the bar stays at 0 and the date changes.
    turnWheel(birth, 120);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_NE(birth->date(), QDate(1990, 5, 4));
}

// --- editors ---------------------------------------------------------------

std::unique_ptr<TRField> makeField(const char *Id, TFieltType Type, const char *Value,
                                   QList<TFieldOption> Options = {})
{
    // Name is set to the id, so editor captions in these tests equal the ids.
    auto field = std::make_unique<TRField>();
    field->Id = S(Id);
    field->Name = S(Id);
    field->FieldType = Type;
    field->SetCurrentValue(S(Value));
    *field->Value = std::move(Options);
    return field;
}

TEST(VisualFields, EditorsShowAndStoreValues)
{
    QWidget parent;
    new QVBoxLayout(&parent);
    TBundleFields page;
    TRField *sex = page.Add(makeField("sex", ftArray, "F", {{S("M"), S("Male")}, {S("F"), S("Female")}}));
    TRField *none = page.Add(makeField("none", ftArray, "X", {{S("M"), S("Male")}}));
    TRField *yes = page.Add(makeField("yes", ftYesNo, "TRUE"));
    TRField *date = page.Add(makeField("date", ftDate, "2021-03-15"));
    TRField *noDate = page.Add(makeField("nodate", ftDate, ""));
    TRField *digits = page.Add(makeField("digits", ftNumeric, ""));
    TRField *name = page.Add(makeField("name", ftText, ""));
    name->Required = true;
    page.Add(makeField("map", ftMap, ""));
    page.Add(makeField("hidden", ftHidden, ""));
    TVisualFields editors(page, &parent);
    // Nine fields give seven editors; the ftMap and ftHidden fields get none.
    ASSERT_EQ(editors.Items.size(), 7);

    auto *sexBox = parent.findChild<TVisualField_ComboBox *>(S("VisualField_sex"))->ComboBox;
    EXPECT_EQ(sexBox->currentText(), S("Female"));
    auto *noneBox = parent.findChild<TVisualField_ComboBox *>(S("VisualField_none"))->ComboBox;
    // A value that no option has leaves the combo unselected and shows the placeholder.
    EXPECT_EQ(noneBox->currentIndex(), -1);
    EXPECT_EQ(noneBox->placeholderText(), S("Unknown:PleaseSelect"));
    QTest::keyClicks(sexBox, S("M"));
    EXPECT_EQ(sexBox->currentText(), S("Female")); // typing picks nothing
    sexBox->setCurrentIndex(0);
    // "TRUE" in capitals leaves the box unticked, so storing it gives "false".
    EXPECT_FALSE(parent.findChild<TVisualField_CheckBox *>(S("VisualField_yes"))->CheckBox->isChecked());
    auto *picker = parent.findChild<TVisualField_DateTime *>(S("VisualField_date"))->DateTimePicker;
    EXPECT_EQ(picker->text(), S("2021-03-15"));
    QLineEdit *digitsEdit = parent.findChild<TVisualField_Edit *>(S("VisualField_digits"))->Edit;
    // The numeric editor drops the letter, which leaves "12".
    QTest::keyClicks(digitsEdit, S("1a2"));
    // A required field's caption gets " *" appended.
    EXPECT_EQ(parent.findChild<TVisualField_Edit *>(S("VisualField_name"))->Label_Caption->text(), S("name *"));

    editors.SetToVariables();
    EXPECT_EQ(sex->CurrentValue(), S("M"));
    // An untouched combo with an unknown value keeps that value when stored; an empty date stays
    // empty.
    EXPECT_EQ(none->CurrentValue(), S("X"));
    EXPECT_EQ(yes->CurrentValue(), S("false"));
    EXPECT_EQ(date->CurrentValue(), S("2021-03-15"));
    EXPECT_EQ(noDate->CurrentValue(), QString());
    EXPECT_EQ(digits->CurrentValue(), S("12"));
}

TEST(VisualFields, UnreadableDateLeavesNoEditorBehind)
{
    QWidget parent;
    new QVBoxLayout(&parent);
    TBundleFields page;
    page.Add(makeField("name", ftText, "x"));
    page.Add(makeField("date", ftDate, "15.03.2021"));
    // The unreadable date throws EConvertError, and the text editor built before it is removed as
    // well.
    EXPECT_THROW(TVisualFields(page, &parent), EConvertError);
    EXPECT_TRUE(parent.findChildren<TVisualField_Common *>().isEmpty());
}

TEST(VisualFields, CheckBoxLinkOnlyWithAnAddress)
{
    QWidget parent;
    new QVBoxLayout(&parent);
    TBundleFields page;
    // The link label is shown only when the option carries an address; the plain box has the
    // option text but no visible link.
    page.Add(makeField("terms", ftLocalYesNoLink, "", {{S("http://127.0.0.1/terms"), S("Terms")}}));
    page.Add(makeField("plain", ftYesNo, "", {{QString(), S("Plain")}}));
    TVisualFields editors(page, &parent);
    parent.show();
    auto *terms = parent.findChild<TVisualField_CheckBox *>(S("VisualField_terms"));
    EXPECT_TRUE(terms->Label_Value->isVisible());
    EXPECT_EQ(terms->Label_Value->text(), S("Terms"));
    EXPECT_EQ(terms->Label_Caption->text(), S("terms"));
    EXPECT_TRUE(terms->Label_Caption->isVisible());
    EXPECT_EQ(terms->CheckBox->accessibleName(), S("terms"));
    // A click on the caption ticks the box, and the box is named by the caption for screen
    // readers.
    QTest::mouseClick(terms->Label_Caption, Qt::LeftButton); // the caption ticks the box
    EXPECT_TRUE(terms->CheckBox->isChecked());
    EXPECT_FALSE(parent.findChild<TVisualField_CheckBox *>(S("VisualField_plain"))->Label_Value->isVisible());
}

TEST(LinkWindow, LoadsBlankThenTheAddressWithoutScrollBars)
{
    WebEngineLibraryPath() = S(ZORVAN_BINARY_DIR "/libzorvan_webstrip.so");
    TestServer server;
    server.serveBytes(S("/terms.html"), "<html><body><div style='height:3000px'>Terms</div></body></html>",
                      "text/html");
    TForm_IEBrowser browser(nullptr, S("terms of business"), server.url(S("/terms.html")));
    // The title is the given caption with its first letter in capitals, and the window is 500 by
    // 500.
    EXPECT_EQ(browser.windowTitle(), S("Terms of business"));
    EXPECT_EQ(browser.size(), QSize(500, 500));
    browser.show();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(S("/terms.html")) == 1; }));
    EXPECT_TRUE(browser.Initialized);
    QString overflow;
    // The script is re-run every 50 ms until the page has loaded and its body's overflow is
    // "hidden".
    ASSERT_TRUE(waitUntil([&] {
        browser.RunJavaScript(S("document.body && document.body.textContent.includes('Terms') ? "
                                "document.body.style.overflow : ''"),
                              [&](const QVariant &Value) { overflow = Value.toString(); });
        QTest::qWait(50);
        return overflow == S("hidden");
    }));
    // The page is named by the window's title; Escape closes the window.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(browser.WebBrowser)->text(QAccessible::Name),
              S("Terms of business"));
    // Escape hides the window.
    QTest::keyClick(&browser, Qt::Key_Escape);
    EXPECT_FALSE(browser.isVisible());
}

} // namespace

// --- Keyboard and screen reader ----------------------------------------

namespace {

// Where Tab takes the focus from the focused widget, Count times.
QList<QWidget *> tabStops(int Count)
{
    QList<QWidget *> stops;
    for (int i = 0; i < Count; ++i) {
        // Each Tab is sent to whatever holds the focus at that moment, so the list follows the
        // real chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops << QApplication::focusWidget();
    }
    return stops;
}

QWidget *controlOf(TForm_Registration &Form, const char *Id)
{
    // Tests go by the editor's input control, the widget that actually takes the focus.
    return editorOf(Form, QString::fromLatin1(Id))->InputControl();
}

} // namespace

class RegistrationKeyboardTest : public RegistrationFormTest {
protected:
    void activate()
    {
        showFirstPage();
        // Focus and key events only move the focus inside an active window, so activation is
        // awaited first.
        QApplication::setActiveWindow(&host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    }
};

TEST_F(RegistrationKeyboardTest, TheWholeRegistrationWithoutAMouse)
{
    activate();
    // A click on the Registration tab asks for the first field.
    form->FocusFirstField();
    ASSERT_EQ(QApplication::focusWidget(), controlOf(*form, "first_name"));
    // Tab follows the reading order and stops at controls only.
    EXPECT_EQ(tabStops(5), (QList<QWidget *>{controlOf(*form, "last_name"), controlOf(*form, "email"),
                                              controlOf(*form, "password"), form->Button_Submit,
                                              form->ComboBox_SystemType}));
    QTest::keyClick(form->ComboBox_SystemType, Qt::Key_Tab);
    for (const char *text : {"Ada", "Lovelace", "ada@example.com", "s3cret"}) {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(text));
        // Only the password starts with 's'. Enter is pressed there, so no Tab follows it.
        if (text[0] != 's')
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Enter in the last field sends the page; the next one has the focus on its first field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 2 && editorOf(*form, S("terms"))->isVisible(); }));
    ASSERT_EQ(QApplication::focusWidget(), controlOf(*form, "birth_date"));
    auto *terms = editorOf<TVisualField_CheckBox>(*form, S("terms"));
    // The agreement's link label is its own tab stop, between the checkbox and the buttons.
    EXPECT_EQ(tabStops(7), (QList<QWidget *>{controlOf(*form, "country"), controlOf(*form, "phone"),
                                              controlOf(*form, "newsletter"), controlOf(*form, "terms"),
                                              terms->Label_Value, form->Button_Back, form->Button_Submit}));

    // Two Shift+Tabs go back from Submit to the link label, and five more reach the date.
    QTest::keyClick(form->Button_Submit, Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(form->Button_Back, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), terms->Label_Value);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), controlOf(*form, "birth_date"));
    QTest::keyClicks(QApplication::focusWidget(), S("1990-05-04"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // the first country
    // Three Tabs from the country go through phone and newsletter to the agreement.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), controlOf(*form, "terms"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(terms->CheckBox->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return form->State() == rsRegistrateEnd; }));
    // The success view: the focus on Start Trading, which Enter presses.
    ASSERT_EQ(QApplication::focusWidget(), form->Button_Back);
    bool accepted = false;
    QObject::connect(form, &QDialog::accepted, [&] { accepted = true; });
    QTest::keyClick(form->Button_Back, Qt::Key_Return);
    EXPECT_TRUE(accepted);
}

TEST_F(RegistrationKeyboardTest, ARejectionPutsTheFocusOnTheFirstMarkedFieldAndIsAnnounced)
{
    activate();
    form->FocusFirstField();
    fillPersonalPage(*form, S("used@example.com"));
    // The recorder collects accessibility events from here on, covering only the rejection.
    TAccessibleEventRecorder recorder;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return form->State() == rsWarningFields; }));
    QWidget *email = controlOf(*form, "email");
    const QString reason = S("This e-mail address is already used.");
    EXPECT_EQ(QApplication::focusWidget(), email);
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(email);
    // The name is the caption with the required star, and the description holds the warning.
    EXPECT_EQ(field->text(QAccessible::Name), S("E-mail *"));
    EXPECT_EQ(field->text(QAccessible::Description), reason);
    // The message, the warning and the focus reach the screen reader.
    bool messageAnnounced = false;
    // The caption may change more than once, so any NameChanged with the correction request
    // counts.
    for (const auto &event : recorder.of(QAccessible::NameChanged, form->Label_Caption))
        messageAnnounced = messageAnnounced || event.name == S("Please correct the marked fields.");
    EXPECT_TRUE(messageAnnounced);
    EXPECT_FALSE(recorder.of(QAccessible::DescriptionChanged, email).isEmpty());
    EXPECT_FALSE(recorder.of(QAccessible::Focus, email).isEmpty());
    // The first keystroke clears the mark: the hint is the description again.
    QTest::keyClick(email, Qt::Key_X);
    EXPECT_EQ(field->text(QAccessible::Description), S("Your login and password are sent here"));
}

TEST_F(RegistrationKeyboardTest, AnAnswerDoesNotTakeTheFocusFromOutsideTheForm)
{
    QLineEdit outside(&host);
    host.layout()->addWidget(&outside);
    host.show();
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    outside.setFocus();
    // The first page arrives while a line edit outside the form has the focus, and the focus must
    // stay there.
    ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 1; }));
    EXPECT_EQ(QApplication::focusWidget(), &outside);
}

class RegistrationNamesTest : public RegistrationFormTest, public ::testing::WithParamInterface<const char *> {};

// Every control a screen reader reaches is named as the eye reads it, on both
// pages, in the success view, with a field in warning, in English and German.
TEST_P(RegistrationNamesTest, EveryControlIsNamedAsItsLabel)
{
    const QString code = QString::fromLatin1(GetParam());
    // The shared language is loaded from the resource file before a new form is built, so the form
    // picks up its texts. It is cleared at the end so later tests do not inherit it.
    SetSharedLanguageSaveLoad(std::make_unique<TPropertySaveLoad>(S(ZORVAN_SOURCE_DIR "/resource/language/language_") +
                                                                  code + S(".ini")));
    delete form;
    form = new TForm_Registration(&host);
    host.layout()->addWidget(form);
    form->URL = server.url(S("/registration"));
    form->ProviderId = S("P1");
    form->Language = code;
    form->Entries = QList<TRegistrationEntry>{{S("Demo"), S("DEMO"), S("12")}};
    showFirstPage();
    // NameProblems lists controls whose accessible name does not match their label; it must be
    // empty on page 1, with marks on page 2 and in the success view.
    EXPECT_EQ(NameProblems(&host), QStringList());
    fillPersonalPage(*form, S("ada@example.com"));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 2; }));
    click(form->Button_Submit); // marks the date and the agreement
    EXPECT_EQ(NameProblems(&host), QStringList());
    auto *terms = editorOf<TVisualField_CheckBox>(*form, S("terms"));
    QAccessibleInterface *link = QAccessible::queryAccessibleInterface(terms->Label_Value);
    EXPECT_EQ(link->role(), QAccessible::Link);
    // The agreement box's description is its warning hint while it is marked.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(terms->CheckBox)->text(QAccessible::Description),
              terms->Field->WarningHint);
    typeDate(*form, S("birth_date"), S("1990-05-04"));
    editorOf<TVisualField_ComboBox>(*form, S("country"))->ComboBox->setCurrentIndex(0);
    tick(*form, S("terms"));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return form->State() == rsRegistrateEnd; }));
    EXPECT_EQ(NameProblems(&host), QStringList());
    SetSharedLanguageSaveLoad(nullptr);
}
INSTANTIATE_TEST_SUITE_P(Languages, RegistrationNamesTest, ::testing::Values("en_US", "de_DE"));
