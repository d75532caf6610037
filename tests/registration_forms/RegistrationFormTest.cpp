#include "demo/server/DemoRegistration.h"
#include "localization/PropertyManager.h"
#include "localization/Unit_Language.h"
#include "platform/WebEngineLibrary.h"
#include "registration/WebDialog.h"
#include "tests/errors/PrintQString.h"
#include "tests/registration_forms/FormDriver.h"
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
        server.route("POST", S("/registration"), [this](const httplib::Request &req, httplib::Response &res) {
            const QByteArray body = QByteArray::fromStdString(req.body);
            std::unique_lock guard(lock);
            requests.append(body);
            changed.notify_all();
            changed.wait(guard, [this] { return !hold; });
            if (fatal)
                res.set_content(R"({"error":{"code":-1,"message":"","data":"Registration is closed"}})", "application/json");
            else if (failRegistrate && body.contains("\"registrate\""))
                res.status = 500;
            else
                res.set_content(demo.Answer(body).toStdString(), "application/json");
        });
        host.resize(300, 470);
        auto *layout = new QVBoxLayout(&host);
        form = new TForm_Registration(&host);
        layout->addWidget(form);
        form->URL = server.url(S("/registration"));
        form->ProviderId = S("P1");
        form->Language = S("en_US");
        form->Entries = QList<TRegistrationEntry>{{S("Demo"), S("DEMO"), S("12")}, {S("Real"), S("REAL"), std::nullopt}};
        form->OnException = [this](QObject *, std::exception_ptr) { ++failures; };
    }
    void TearDown() override
    {
        release();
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
        ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 1; }));
    }
    void reachSecondPage()
    {
        showFirstPage();
        fillPersonalPage(*form, S("ada@example.com"));
        click(form->Button_Submit);
        ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 2; }));
    }
    void fillTermsPage()
    {
        pick(*form, S("country"), S("Germany"));
        tick(*form, S("terms"));
    }
    void completeRegistration()
    {
        reachSecondPage();
        fillTermsPage();
        click(form->Button_Submit);
        ASSERT_TRUE(waitUntil([&] { return form->State() == rsRegistrateEnd; }));
    }

    std::unique_ptr<TLanguage> language;
    TestServer server;
    DemoRegistration demo{server};
    std::mutex lock;
    std::condition_variable changed;
    QList<QByteArray> requests;
    bool hold = false;
    bool fatal = false;
    bool failRegistrate = false;
    QWidget host;
    QPointer<TForm_Registration> form;
    int failures = 0;
};

TEST_F(RegistrationFormTest, FirstTwoRequestsSendTheChosenEntryWithItsOffice)
{
    showFirstPage();
    const QList<QByteArray> sent = received();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].startsWith(R"({"jsonrpc": "2.0", "method": "fields", "params": {"fields": {},)")) << sent[0].constData();
    EXPECT_TRUE(sent[1].contains(R"( "entry":"DEMO:12")")) << sent[1].constData();
    EXPECT_EQ(form->ComboBox_SystemType->currentText(), S("Demo"));
    EXPECT_FALSE(form->Button_Back->isVisible());
    EXPECT_EQ(form->Button_Submit->text(), S("Next"));

    // Choosing Real discards the pages and asks again with REAL.
    form->ComboBox_SystemType->setCurrentIndex(1);
    emit form->ComboBox_SystemType->activated(1);
    ASSERT_TRUE(waitUntil([&] { return received().size() == 3 && form->PageIndex() == 1; }));
    EXPECT_TRUE(received()[2].contains(R"( "entry":"REAL")"));
    EXPECT_EQ(form->Fields().PageCount(), 2);
}

TEST_F(RegistrationFormTest, PagesGoForwardAndBackAndAReceivedPageNeedsNoRequest)
{
    showFirstPage();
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
    EXPECT_EQ(editorOf(*form, S("source")), nullptr);

    click(form->Button_Back);
    EXPECT_EQ(form->PageIndex(), 1);
    EXPECT_FALSE(form->Button_Back->isVisible());
    EXPECT_EQ(editorOf<TVisualField_Edit>(*form, S("first_name"))->Edit->text(), S("Ada"));
    const qsizetype before = received().size();
    click(form->Button_Submit);
    EXPECT_EQ(form->PageIndex(), 2);
    EXPECT_EQ(received().size(), before);
}

TEST_F(RegistrationFormTest, RejectedEmailIsRedUntilTheFirstKeystroke)
{
    showFirstPage();
    fillPersonalPage(*form, S("used@example.com"));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return form->State() == rsWarningFields; }));
    EXPECT_EQ(form->PageIndex(), 1);
    EXPECT_EQ(form->Label_Caption->text(), S("Please correct the marked fields."));
    TVisualField_Common *email = editorOf(*form, S("email"));
    EXPECT_TRUE(isRed(email));
    EXPECT_EQ(email->toolTip(), S("This e-mail address is already used."));
    EXPECT_FALSE(isRed(editorOf(*form, S("first_name"))));
    EXPECT_EQ(editorOf<TVisualField_Edit>(*form, S("first_name"))->Edit->text(), S("Ada"));

    QTest::keyClick(editorOf<TVisualField_Edit>(*form, S("email"))->Edit, Qt::Key_X);
    EXPECT_FALSE(isRed(email));
    EXPECT_EQ(email->toolTip(), S("Your login and password are sent here"));

    typeInto(*form, S("email"), S("ada@example.com"));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return form->PageIndex() == 2; }));
    EXPECT_EQ(form->State(), rsFieldsComplete);
}

TEST_F(RegistrationFormTest, UntickedAgreementGetsARedBorderAndNoRequest)
{
    reachSecondPage();
    const qsizetype before = received().size();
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
    form->ShowUserCredentials = GetParam();
    completeRegistration();
    const QByteArray registrate = received().last();
    EXPECT_TRUE(registrate.contains(R"("method": "registrate")"));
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
    EXPECT_EQ(form->Button_Back->isVisible(), GetParam());
    EXPECT_EQ(form->RegistrationInfo().Entry, S("Demo"));
    if (!GetParam())
        return;
    EXPECT_EQ(form->Label_Lgn->text(), S("demo1001"));
    EXPECT_EQ(form->Label_Pswd->text(), S("pw7007x"));
    EXPECT_EQ(form->Button_Back->text(), S("Start Trading"));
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
    hold = true;
    fillPersonalPage(*form, S("ada@example.com"));
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return received().size() == 3; }));
    delete form; // the tab is left
    release();
    // The answer arrives with nobody to take it.
    QTest::qWait(300);
    EXPECT_EQ(failures, 0);
}

TEST_F(RegistrationFormTest, ClosingWaitsForRegistrateButNotAfterItFailed)
{
    reachSecondPage();
    fillTermsPage();
    failRegistrate = true;
    hold = true;
    click(form->Button_Submit);
    ASSERT_TRUE(waitUntil([&] { return received().size() == 4; }));
    EXPECT_EQ(form->State(), rsRegistrateBegin);
    EXPECT_TRUE(form->Timer_Progress->isActive());
    EXPECT_FALSE(form->Panel_Action->isVisible());
    EXPECT_FALSE(form->close());
    release();
    ASSERT_TRUE(waitUntil([&] { return failures == 1; }));
    EXPECT_EQ(form->State(), rsRegistrateBegin);
    QString question;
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

TEST_F(RegistrationFormTest, WheelNotchMovesEightPixels)
{
    host.resize(300, 260);
    reachSecondPage();
    QScrollBar *bar = form->ScrollBox_Fields->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 16);
    QWidget *viewport = form->ScrollBox_Fields->viewport();
    const QPointF at(10, 10);
    for (const int delta : {-120, -120, 120}) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    EXPECT_EQ(bar->value(), 8);
}

// --- editors ---------------------------------------------------------------

std::unique_ptr<TRField> makeField(const char *Id, TFieltType Type, const char *Value,
                                   QList<TFieldOption> Options = {})
{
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
    TRField *digits = page.Add(makeField("digits", ftNumeric, ""));
    TRField *name = page.Add(makeField("name", ftText, ""));
    name->Required = true;
    page.Add(makeField("map", ftMap, ""));
    page.Add(makeField("hidden", ftHidden, ""));
    TVisualFields editors(page, &parent);
    ASSERT_EQ(editors.Items.size(), 6);

    auto *sexBox = parent.findChild<TVisualField_ComboBox *>(S("VisualField_sex"))->ComboBox;
    EXPECT_EQ(sexBox->currentText(), S("Female"));
    auto *noneBox = parent.findChild<TVisualField_ComboBox *>(S("VisualField_none"))->ComboBox;
    EXPECT_EQ(noneBox->currentIndex(), -1);
    EXPECT_EQ(noneBox->placeholderText(), S("Unknown:PleaseSelect"));
    QTest::keyClicks(sexBox, S("M"));
    EXPECT_EQ(sexBox->currentText(), S("Female")); // typing picks nothing
    sexBox->setCurrentIndex(0);
    EXPECT_FALSE(parent.findChild<TVisualField_CheckBox *>(S("VisualField_yes"))->CheckBox->isChecked());
    auto *picker = parent.findChild<TVisualField_DateTime *>(S("VisualField_date"))->DateTimePicker;
    EXPECT_EQ(picker->text(), S("2021-03-15"));
    QLineEdit *digitsEdit = parent.findChild<TVisualField_Edit *>(S("VisualField_digits"))->Edit;
    QTest::keyClicks(digitsEdit, S("1a2"));
    EXPECT_EQ(parent.findChild<TVisualField_Edit *>(S("VisualField_name"))->Label_Caption->text(), S("name *"));

    editors.SetToVariables();
    EXPECT_EQ(sex->CurrentValue(), S("M"));
    EXPECT_EQ(none->CurrentValue(), S("X"));
    EXPECT_EQ(yes->CurrentValue(), S("false"));
    EXPECT_EQ(date->CurrentValue(), S("2021-03-15"));
    EXPECT_EQ(digits->CurrentValue(), S("12"));
}

TEST(VisualFields, UnreadableDateLeavesNoEditorBehind)
{
    QWidget parent;
    new QVBoxLayout(&parent);
    TBundleFields page;
    page.Add(makeField("name", ftText, "x"));
    page.Add(makeField("date", ftDate, "15.03.2021"));
    EXPECT_THROW(TVisualFields(page, &parent), EConvertError);
    EXPECT_TRUE(parent.findChildren<TVisualField_Common *>().isEmpty());
}

TEST(VisualFields, CheckBoxLinkOnlyWithAnAddress)
{
    QWidget parent;
    new QVBoxLayout(&parent);
    TBundleFields page;
    page.Add(makeField("terms", ftLocalYesNoLink, "", {{S("http://127.0.0.1/terms"), S("Terms")}}));
    page.Add(makeField("plain", ftYesNo, "", {{QString(), S("Plain")}}));
    TVisualFields editors(page, &parent);
    parent.show();
    auto *terms = parent.findChild<TVisualField_CheckBox *>(S("VisualField_terms"));
    EXPECT_TRUE(terms->Label_Value->isVisible());
    EXPECT_EQ(terms->Label_Value->text(), S("Terms"));
    EXPECT_EQ(terms->CheckBox->text(), S("terms"));
    EXPECT_FALSE(parent.findChild<TVisualField_CheckBox *>(S("VisualField_plain"))->Label_Value->isVisible());
}

TEST(LinkWindow, LoadsBlankThenTheAddressWithoutScrollBars)
{
    WebEngineLibraryPath() = S(ZORVAN_BINARY_DIR "/libzorvan_webstrip.so");
    TestServer server;
    server.serveBytes(S("/terms.html"), "<html><body><div style='height:3000px'>Terms</div></body></html>",
                      "text/html");
    TForm_IEBrowser browser(nullptr, S("terms of business"), server.url(S("/terms.html")));
    EXPECT_EQ(browser.windowTitle(), S("Terms of business"));
    EXPECT_EQ(browser.size(), QSize(500, 500));
    browser.show();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(S("/terms.html")) == 1; }));
    EXPECT_TRUE(browser.Initialized);
    QString overflow;
    ASSERT_TRUE(waitUntil([&] {
        browser.RunJavaScript(S("document.body && document.body.textContent.includes('Terms') ? "
                                "document.body.style.overflow : ''"),
                              [&](const QVariant &Value) { overflow = Value.toString(); });
        QTest::qWait(50);
        return overflow == S("hidden");
    }));
}

} // namespace
