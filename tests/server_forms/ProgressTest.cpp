// The progress dialog around real requests to the loopback server: it shows,
// the worker closes it, failures come back wrapped for the user.
#include "tests/support/AccessibleTree.h"
#include "server/Unit_Progress.h"
#include "errors/SmartException.h"
#include "localization/Unit_Language.h"
#include "tests/errors/PrintQString.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTest>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class ProgressTest : public ::testing::Test {
protected:
    // Resource folder and language are set before the form is built, and TearDown releases the
    // form first, then the language, then restores the relative folder.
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
        // A zero timer fires only once an event loop runs, which during a request is the form's
        // modal loop. So shownModal records whether the request put the form up modally.
        QTimer::singleShot(0, [this] { shownModal = QApplication::activeModalWidget() == form.get(); });
    }

    // The error an XML request for path ends with (fails the test when none).
    ESmartException *xmlError(TXMLDataProvider &provider, const QString &path)
    {
        provider.HTTP.URL.SetURL(server.url(path));
        try {
            form->XMLRequest(&provider);
        } catch (const ESmartException &e) {
            // The exception is copied into caught so the returned pointer outlives the catch
            // block; each call replaces the previous copy.
            caught = std::make_unique<ESmartException>(e);
            return caught.get();
        }
        ADD_FAILURE() << "no error for " << path.toStdString();
        // Null after a recorded failure, so callers check with ASSERT_NE before using it.
        return nullptr;
    }

    TestServer server;
    std::unique_ptr<TLanguage> language;
    std::unique_ptr<TForm_Progress> form;
    std::unique_ptr<ESmartException> caught;
    bool shownModal = false;
};

// Listens on an ephemeral loopback port and never accepts: the kernel takes
// the connection and the request, and no answer ever comes.
struct SilentServer {
    // The socket is made in the member initializer; if bind, listen or getsockname fails, port
    // stays 0.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    SilentServer()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The zeroed address asks for port 0, so the kernel picks a free port, which getsockname
        // reads back. The listen backlog lets connections complete without accept.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 && ::listen(fd, 8) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd); }
};

class ThrowingConnection : public TRestConnection {
public:
    explicit ThrowingConnection(std::function<void()> Fail) : fail(std::move(Fail)) {}
    // DoRequest runs the given function instead of any network call, so a test chooses what
    // RestRequest sees.
    void DoRequest() override { fail(); }
    std::function<void()> fail;
};

} // namespace

TEST_F(ProgressTest, RequestFailingAtOnceShowsTheDialogThenRaisesServerConnectionErrorWithTheURL)
{
    THTTPDataProvider provider;
    // Nothing is served at this path, so the server answers 404.
    provider.URL.SetURL(server.url(QStringLiteral("/missing")));
    watchDialog();
    try {
        form->HTTPRequest(&provider);
        FAIL() << "no error";
    } catch (const ESmartException &e) {
        EXPECT_EQ(e.message(), language->Get(QStringLiteral("ServerConnectionError")));
        // Details hold the whole address as URL_String writes it, port included.
        EXPECT_EQ(e.Details, QStringLiteral("URL: ") + provider.URL.URL_String());
        EXPECT_TRUE(e.Details.contains(QStringLiteral("/missing")));
        EXPECT_EQ(e.Sender(), form.get());
        // The HTTP error travels inside the user-facing wrapper as its ParentException.
        const auto *cause = dynamic_cast<const EHTTPDataProvider *>(e.ParentException());
        ASSERT_NE(cause, nullptr);
        EXPECT_EQ(cause->ErrorCode(), httpNotFound);
    }
    // The dialog was up even though the request failed at once.
    EXPECT_TRUE(shownModal);
    // It goes as soon as the event loop runs without another request.
    QCoreApplication::processEvents();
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
    // A 200 answer with an empty body must leave XMLData null, not an empty document.
    server.serveStatus(QStringLiteral("/empty"), 200, QByteArray());
    TXMLDataProvider provider;
    provider.HTTP.URL.SetURL(server.url(QStringLiteral("/index.xml")));
    form->XMLRequest(&provider);
    ASSERT_NE(provider.XMLData(), nullptr);
    EXPECT_EQ(provider.XMLData()->NodeName(), QStringLiteral("update"));
    EXPECT_EQ(provider.XMLData()->ReadAttribute(QStringLiteral("version")), QStringLiteral("7"));
    // The encoding is read from the XML declaration.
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
    // The parse failure is wrapped too, but its cause is not an HTTP error.
    EXPECT_EQ(dynamic_cast<const EHTTPDataProvider *>(e->ParentException()), nullptr);
}

TEST_F(ProgressTest, XMLAnswerIsCheckedBeforeItIsParsedOnTheWorker)
{
    const QByteArray body = "<update version=\"7\"/>";
    server.serveBytes(QStringLiteral("/index.xml"), body);
    TXMLDataProvider provider;
    QByteArray seen;
    bool onWorker = false;
    // CheckAnswer receives the raw body before parsing, and onWorker records that it ran off the
    // GUI thread.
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
    // Null even though the previous request had parsed a document.
    EXPECT_EQ(provider.XMLData(), nullptr);
}

TEST_F(ProgressTest, ThreeAttemptsHideTwoFailuresAndTwoDoNot)
{
    std::atomic<int> calls = 0;
    server.route(QStringLiteral("/flaky.xml"), [&](const httplib::Request &, httplib::Response &res) {
        // Calls 1 and 2 get a 500 and call 3 gets a document. Three attempts therefore succeed on
        // the last one, and two attempts fail after exactly two requests.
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

    // Restarts the cycle so both of the next attempts fail.
    calls = 0;
    provider.AttemptsForRequest = 2;
    EXPECT_NE(xmlError(provider, QStringLiteral("/flaky.xml")), nullptr);
    EXPECT_EQ(calls, 2);
}

// Against a server that never answers: each way a user gives up ends the
// request at once as a cancel, and the dialog is gone.
TEST_F(ProgressTest, CancelEscapeAndClosingAbortTheHangingRequest)
{
    // Requests to /hang get no answer until releaseStalled at the end of the test.
    server.serveStall(QStringLiteral("/hang"));
    const std::pair<const char *, std::function<void(TForm_Progress &)>> ways[] = {
        {"Cancel", [](TForm_Progress &f) { QTest::mouseClick(f.Button_Break, Qt::LeftButton); }},
        {"Escape", [](TForm_Progress &f) { QTest::keyClick(&f, Qt::Key_Escape); }},
        {"close button", [](TForm_Progress &f) { f.close(); }},
    };
    for (const auto &[name, giveUp] : ways) {
        SCOPED_TRACE(name);
        // Each way of giving up is tried on the plain HTTP path and on the XML path.
        for (const bool xml : {false, true}) {
            TXMLDataProvider provider;
            // A retry must not take the request up again after the cancel.
            provider.AttemptsForRequest = 3;
            provider.HTTP.URL.SetURL(server.url(QStringLiteral("/hang")));
            // Stalled requests from earlier rounds are already counted. The poll waits until this
            // round's request has reached the server and the dialog is modal, so the give-up hits
            // a request in flight.
            const int before = server.requestCount(QStringLiteral("/hang"));
            QTimer poll;
            // giveUp is copied by an init-capture because a structured binding cannot be captured
            // directly before C++20.
            QObject::connect(&poll, &QTimer::timeout, [&, giveUp = giveUp] {
                if (QApplication::activeModalWidget() == form.get()
                    && server.requestCount(QStringLiteral("/hang")) > before) {
                    poll.stop();
                    giveUp(*form);
                }
            });
            poll.start(5);
            QElapsedTimer clock;
            clock.start();
            try {
                if (xml)
                    form->XMLRequest(&provider);
                else
                    form->HTTPRequest(&provider.HTTP);
                ADD_FAILURE() << "the request was not cancelled";
            } catch (const ESmartException &e) {
                const auto *cause = dynamic_cast<const EHTTPDataProvider *>(e.ParentException());
                ASSERT_NE(cause, nullptr);
                EXPECT_EQ(cause->ErrorCode(), httpAborted);
            }
            EXPECT_LT(clock.elapsed(), 5000);
            // Exactly one new request, so none of the three allowed attempts is retried after the
            // cancel.
            EXPECT_EQ(server.requestCount(QStringLiteral("/hang")), before + 1);
            // The dialog is hidden only once the event loop runs.
            QCoreApplication::processEvents();
            EXPECT_FALSE(form->isVisible());
        }
    }

    // A REST request ends quietly; this server accepts and never answers.
    SilentServer silent;
    TRestConnection rest;
    rest.URL.SetURL(QStringLiteral("http://127.0.0.1:%1/passwords").arg(silent.port));
    // Cancel is clicked after 100 ms, while the connection sits unanswered.
    QTimer::singleShot(100, [this] { form->Button_Break->click(); });
    // RestRequest swallows the cancel and no response code is set.
    EXPECT_NO_THROW(form->RestRequest(&rest));
    EXPECT_EQ(rest.ResponseCode(), 0);
    // Lets the requests held at /hang finish.
    server.releaseStalled();
}

// The requests of one flow, one after the other, keep one dialog up in one
// place; it goes once the event loop runs without a request.
TEST_F(ProgressTest, ConsecutiveRequestsKeepOneDialogUp)
{
    server.serveBytes(QStringLiteral("/a"), "a");
    server.serveBytes(QStringLiteral("/index.xml"), "<index/>");
    int shows = 0;
    struct ShowCounter : QObject {
        int *count;
        // Counts Show events and returns false so they still reach the form.
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Show)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &shows;
    form->installEventFilter(&counter);
    QList<QPoint> places;
    QTimer watch;
    // Every millisecond while the dialog is visible, its position is recorded.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (form->isVisible())
            places << form->pos();
    });
    watch.start(1);

    THTTPDataProvider http;
    http.URL.SetURL(server.url(QStringLiteral("/a")));
    TXMLDataProvider xml;
    xml.HTTP.URL.SetURL(server.url(QStringLiteral("/index.xml")));
    form->HTTPRequest(&http);
    EXPECT_TRUE(form->isVisible());
    form->XMLRequest(&xml);
    form->XMLRequest(&xml);
    // Three requests in a row show the dialog once; it is not hidden between them.
    EXPECT_EQ(shows, 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    // Removing every copy of the first position leaves only positions the dialog moved to.
    places.removeAll(places.value(0));
    EXPECT_TRUE(places.isEmpty()) << "the dialog moved";

    // The whole title fits: the dialog is wider than its text, whatever the language.
    QFont bold = form->font();
    bold.setBold(true);
    for (const QString &title : {QStringLiteral("Server Connection Information"),
                                 QStringLiteral("Informationen zur Serververbindung und noch mehr")}) {
        form->setWindowTitle(title);
        form->HTTPRequest(&http);
        // The title is measured in bold, and the fixed-size dialog must be wider than that.
        EXPECT_GT(form->width(), QFontMetrics(bold).horizontalAdvance(title));
        EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "fixed size";
        EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
        QCoreApplication::processEvents();
    }
}

TEST_F(ProgressTest, RestApiErrorIsShownAndOtherRestFailuresAreSilent)
{
    // An API error is shown as a message box with its text. The poll clicks OK so RestRequest can
    // return.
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

    // A transport failure is neither thrown to the caller nor shown in a box.
    ThrowingConnection transport([] { throw EHTTPDataProvider(QStringLiteral("refused"), httpUndefined); });
    EXPECT_NO_THROW(form->RestRequest(&transport));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(FxCommonDataProviderTest, ParksAtCreationAndDestructionJoinsTheThread)
{
    // Twenty rounds: each provider's thread is running but suspended right after creation, and
    // reset must join it without hanging.
    for (int i = 0; i < 20; ++i) {
        auto provider = std::make_unique<TXMLDataProvider>();
        EXPECT_TRUE(provider->IsSuspended());
        EXPECT_TRUE(provider->isRunning());
        provider.reset();
    }
}

// A screen reader user waiting: the focus on Cancel, the status line told
// as the dialog appears, and Space on Cancel ends the wait.
TEST_F(ProgressTest, TheStatusIsToldAndSpaceOnTheFocusedCancelAborts)
{
    server.serveStall(QStringLiteral("/hang"));
    TAccessibleEventRecorder recorder;
    QStringList problems;
    QWidget *focused = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Acts once the dialog is modal and the stalled request has reached the server.
        if (QApplication::activeModalWidget() != form.get() || server.requestCount(QStringLiteral("/hang")) == 0)
            return;
        poll.stop();
        problems = NameProblems(form.get());
        focused = QApplication::focusWidget();
        // Space on the focused button clicks it, which cancels the request.
        QTest::keyClick(form->Button_Break, Qt::Key_Space);
    });
    poll.start(5);
    THTTPDataProvider provider;
    provider.URL.SetURL(server.url(QStringLiteral("/hang")));
    EXPECT_THROW(form->HTTPRequest(&provider), ESmartException);
    EXPECT_EQ(problems, QStringList());
    EXPECT_EQ(focused, form->Button_Break);
    const QString status = form->Label_Status->text();
    // The form's accessible description is the status line's text.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.get())->text(QAccessible::Description), status);
    bool told = false;
    for (const auto &event : recorder.of(QAccessible::NameChanged, form->Label_Status))
        told = told || event.name == status;
    EXPECT_TRUE(told);
    server.releaseStalled();
}
