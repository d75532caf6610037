// The progress dialog around real requests to the loopback server: it shows,
// the worker closes it, failures come back wrapped for the user.
#include "server/Unit_Progress.h"
#include "errors/SmartException.h"
#include "localization/Unit_Language.h"
#include "tests/errors/PrintQString.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResourceFolder = QStringLiteral(ZORVAN_SOURCE_DIR "/resource");
        CurrentLanguageCode = QStringLiteral("en_US");
        language = std::make_unique<TLanguage>();
        form = std::make_unique<TForm_Progress>();
    }
    void TearDown() override
    {
        form.reset();
        language.reset();
        ResourceFolder = QStringLiteral("resource");
    }

    // Notes whether the dialog is up when the event loop first runs.
    void watchDialog()
    {
        QTimer::singleShot(0, [this] { shownModal = QApplication::activeModalWidget() == form.get(); });
    }

    // The error an XML request for path ends with (fails the test when none).
    ESmartException *xmlError(TXMLDataProvider &provider, const QString &path)
    {
        provider.HTTP.URL.SetURL(server.url(path));
        try {
            form->XMLRequest(&provider);
        } catch (const ESmartException &e) {
            caught = std::make_unique<ESmartException>(e);
            return caught.get();
        }
        ADD_FAILURE() << "no error for " << path.toStdString();
        return nullptr;
    }

    TestServer server;
    std::unique_ptr<TLanguage> language;
    std::unique_ptr<TForm_Progress> form;
    std::unique_ptr<ESmartException> caught;
    bool shownModal = false;
};

class ThrowingConnection : public TRestConnection {
public:
    explicit ThrowingConnection(std::function<void()> Fail) : fail(std::move(Fail)) {}
    void DoRequest() override { fail(); }
    std::function<void()> fail;
};

} // namespace

TEST_F(ProgressTest, RequestFailingAtOnceShowsTheDialogThenRaisesServerConnectionErrorWithTheURL)
{
    THTTPDataProvider provider;
    provider.URL.SetURL(server.url(QStringLiteral("/missing")));
    watchDialog();
    try {
        form->HTTPRequest(&provider);
        FAIL() << "no error";
    } catch (const ESmartException &e) {
        EXPECT_EQ(e.message(), language->Get(QStringLiteral("ServerConnectionError")));
        EXPECT_EQ(e.Details, QStringLiteral("URL: ") + provider.URL.URL_String());
        EXPECT_TRUE(e.Details.contains(QStringLiteral("/missing")));
        EXPECT_EQ(e.Sender(), form.get());
        const auto *cause = dynamic_cast<const EHTTPDataProvider *>(e.ParentException());
        ASSERT_NE(cause, nullptr);
        EXPECT_EQ(cause->ErrorCode(), httpNotFound);
    }
    EXPECT_TRUE(shownModal);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ProgressTest, HTTPRequestLeavesTheBodyInHTTPResponse)
{
    server.serveBytes(QStringLiteral("/settings"), "update_url=http://x\r\n");
    THTTPDataProvider provider;
    provider.URL.SetURL(server.url(QStringLiteral("/settings")));
    form->HTTPRequest(&provider);
    EXPECT_EQ(form->HTTPResponse, QByteArray("update_url=http://x\r\n"));
}

TEST_F(ProgressTest, XMLRequestParsesTheAnswerAndAnEmptyBodyGivesNoData)
{
    server.serveBytes(QStringLiteral("/index.xml"),
                      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><!-- c --><update version=\"7\"/>");
    server.serveStatus(QStringLiteral("/empty"), 200, QByteArray());
    TXMLDataProvider provider;
    provider.HTTP.URL.SetURL(server.url(QStringLiteral("/index.xml")));
    form->XMLRequest(&provider);
    ASSERT_NE(provider.XMLData(), nullptr);
    EXPECT_EQ(provider.XMLData()->NodeName(), QStringLiteral("update"));
    EXPECT_EQ(provider.XMLData()->ReadAttribute(QStringLiteral("version")), QStringLiteral("7"));
    EXPECT_EQ(provider.Encoding(), QStringLiteral("windows-1252"));

    provider.HTTP.URL.SetURL(server.url(QStringLiteral("/empty")));
    form->XMLRequest(&provider);
    EXPECT_EQ(provider.XMLData(), nullptr);
}

TEST_F(ProgressTest, MalformedXMLIsWrappedAsServerConnectionError)
{
    server.serveBytes(QStringLiteral("/broken.xml"), "<update><file></update>");
    TXMLDataProvider provider;
    ESmartException *e = xmlError(provider, QStringLiteral("/broken.xml"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->message(), language->Get(QStringLiteral("ServerConnectionError")));
    ASSERT_NE(e->ParentException(), nullptr);
    EXPECT_EQ(dynamic_cast<const EHTTPDataProvider *>(e->ParentException()), nullptr);
}

TEST_F(ProgressTest, XMLAnswerIsCheckedBeforeItIsParsedOnTheWorker)
{
    const QByteArray body = "<update version=\"7\"/>";
    server.serveBytes(QStringLiteral("/index.xml"), body);
    TXMLDataProvider provider;
    QByteArray seen;
    bool onWorker = false;
    provider.CheckAnswer = [&](const QByteArray &bytes) {
        seen = bytes;
        onWorker = QThread::currentThread() != qApp->thread();
    };
    provider.HTTP.URL.SetURL(server.url(QStringLiteral("/index.xml")));
    form->XMLRequest(&provider);
    EXPECT_EQ(seen, body);
    EXPECT_TRUE(onWorker);
    ASSERT_NE(provider.XMLData(), nullptr);

    // A refusal leaves nothing parsed behind and reaches the caller inside the wrapper.
    provider.CheckAnswer = [](const QByteArray &) { throw EAbort(QStringLiteral("refused")); };
    ESmartException *e = xmlError(provider, QStringLiteral("/index.xml"));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(dynamic_cast<const EAbort *>(e->ParentException()), nullptr);
    EXPECT_EQ(provider.XMLData(), nullptr);
}

TEST_F(ProgressTest, ThreeAttemptsHideTwoFailuresAndTwoDoNot)
{
    std::atomic<int> calls = 0;
    server.route(QStringLiteral("/flaky.xml"), [&](const httplib::Request &, httplib::Response &res) {
        if (++calls % 3 != 0)
            res.status = 500;
        else
            res.set_content("<index/>", "text/xml");
    });
    TXMLDataProvider provider;
    provider.AttemptsForRequest = 3;
    provider.HTTP.URL.SetURL(server.url(QStringLiteral("/flaky.xml")));
    form->XMLRequest(&provider);
    ASSERT_NE(provider.XMLData(), nullptr);
    EXPECT_EQ(provider.XMLData()->NodeName(), QStringLiteral("index"));
    EXPECT_EQ(calls, 3);

    calls = 0;
    provider.AttemptsForRequest = 2;
    EXPECT_NE(xmlError(provider, QStringLiteral("/flaky.xml")), nullptr);
    EXPECT_EQ(calls, 2);
}

TEST_F(ProgressTest, CancelRestartsTheProgramWhileTheRequestHangs)
{
    server.serveStall(QStringLiteral("/hang"));
    THTTPDataProvider provider;
    provider.URL.SetURL(server.url(QStringLiteral("/hang")));
    bool restarted = false;
    // The real action ends the process; here it lets the request go on.
    form->RestartProgram = [&] {
        restarted = true;
        server.releaseStalled();
    };
    QTimer::singleShot(50, [this] {
        ASSERT_EQ(QApplication::activeModalWidget(), form.get());
        form->Button_Break->click();
    });
    try {
        form->HTTPRequest(&provider);
    } catch (const ESmartException &) {
        // The released answer is cut off; only the restart matters here.
    }
    EXPECT_TRUE(restarted);
}

TEST_F(ProgressTest, EscapeDoesNotEndTheWait)
{
    server.serveStall(QStringLiteral("/hang"));
    THTTPDataProvider provider;
    provider.URL.SetURL(server.url(QStringLiteral("/hang")));
    bool stillUp = false;
    QTimer::singleShot(30, [this] { form->reject(); });
    QTimer::singleShot(30, [this] { form->close(); });
    QTimer::singleShot(60, [&] {
        stillUp = form->isVisible();
        server.releaseStalled();
    });
    try {
        form->HTTPRequest(&provider);
    } catch (const ESmartException &) {
        // How the released request ends does not matter here.
    }
    EXPECT_TRUE(stillUp);
}

TEST_F(ProgressTest, RestApiErrorIsShownAndOtherRestFailuresAreSilent)
{
    ThrowingConnection apiError([] { throw EVerantaApi(QStringLiteral("Unknown account"), 400); });
    QString shown;
    // The progress dialog closes first, then the message box comes up.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            poll.stop();
            shown = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(5);
    form->RestRequest(&apiError);
    poll.stop();
    EXPECT_EQ(shown, QStringLiteral("Unknown account"));

    ThrowingConnection transport([] { throw EHTTPDataProvider(QStringLiteral("refused"), httpUndefined); });
    EXPECT_NO_THROW(form->RestRequest(&transport));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(FxCommonDataProviderTest, ParksAtCreationAndDestructionJoinsTheThread)
{
    for (int i = 0; i < 20; ++i) {
        auto provider = std::make_unique<TXMLDataProvider>();
        EXPECT_TRUE(provider->IsSuspended());
        EXPECT_TRUE(provider->isRunning());
        provider.reset();
    }
}
