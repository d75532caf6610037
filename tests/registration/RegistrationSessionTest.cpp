/*
 * Integration tests for RegistrationSession against a loopback HTTP server. ScriptedService serves
 * POST /register, logs each request body and replies from a queue, answering "{}" when the queue
 * is empty. It can also hold replies to keep a request in flight. Observer records every signal
 * the session emits. The fixture sets URL, provider and language, then drives Start, SetEntries,
 * SelectAccountType, SendRequest and HandleAnswer. Meanwhile waitUntil pumps the Qt event loop so
 * the worker thread's answers reach the session. Together the tests cover request texts, states,
 * marks from error answers, failures, refusals while pending and destroying the owning form
 * mid-request.
 */
#include "registration/RegistrationSession.h"
#include "server/HTTPDataProvider.h"
#include "tests/errors/PrintQString.h"
#include "tests/support/TestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// The registration service on the loopback server: records every request
// body and answers from a queue; while held, answers wait until released.
class ScriptedService {
public:
    ScriptedService()
    {
        // Runs on a server thread; the body is logged and waiters are woken before the hold, so
        // waitForRequests sees a held request arrive.
        server.route("POST", QStringLiteral("/register"), [this](const httplib::Request &req, httplib::Response &res) {
            std::unique_lock guard(m_lock);
            m_requests.append(QByteArray::fromStdString(req.body));
            m_changed.notify_all();
            // The wait drops the lock, so the test thread can still queue answers and call release
            // meanwhile.
            m_changed.wait(guard, [this] { return !m_hold; });
            const QByteArray body = m_answers.isEmpty() ? QByteArray("{}") : m_answers.takeFirst();
            res.set_content(body.toStdString(), "application/json");
        });
    }
    // The server, declared last, stops before the state its handler uses goes.
    ~ScriptedService() { release(); }

    void answer(const QByteArray &body)
    {
        std::lock_guard guard(m_lock);
        m_answers.append(body);
    }
    void hold()
    {
        std::lock_guard guard(m_lock);
        m_hold = true;
    }
    // Also called by the destructor and the fixture teardown, so no handler stays blocked while
    // the server stops.
    void release()
    {
        std::lock_guard guard(m_lock);
        m_hold = false;
        m_changed.notify_all();
    }
    // Blocks (no event processing) until count requests have arrived.
    void waitForRequests(qsizetype count)
    {
        std::unique_lock guard(m_lock);
        // Gives up after ten seconds without failing; the caller's later checks then report the
        // shortfall.
        m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_requests.size() >= count; });
    }
    QList<QByteArray> requests() const
    {
        std::lock_guard guard(m_lock);
        // Returns a copy taken under the lock, so the caller can read it while the server thread
        // keeps appending.
        return m_requests;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    QList<QByteArray> m_requests;
    QList<QByteArray> m_answers;
    bool m_hold = false;

public:
    TestServer server;
};

// Polls for up to ten seconds, processing events in 10 ms slices so the worker's queued signals
// reach the session. It returns the last check, so callers assert on it.
bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

// Expected body of a fields request for provider P1 and language en_US with the given member text,
// as UTF-8 to compare with the logged bytes.
QByteArray fieldsRequest(const char *members)
{
    return FieldsRequestText(QString::fromUtf8(members), QStringLiteral("P1"), QStringLiteral("en_US")).toUtf8();
}

// The account-type page: one ARRAY field whose two options carry a value and a display name.
const QByteArray kTypePage = R"({"result":{"completed":false,"fields":[
    {"id":"systype","name":"Type","type":"ARRAY","value":[{"val1":"D","val2":"Demo account"},{"val1":"R","val2":"Real account"}]}]}})";
const QByteArray kPersonPage = R"({"result":{"completed":false,"fields":[
    {"id":"email","name":"E-mail","type":"EMAIL","required":true,"value":""},
    {"id":"name","name":"Name","type":"TEXT","value":""}]}})";
// Completed marks the last fields page; it repeats the e-mail id and adds a local agreement whose
// option carries a link.
const QByteArray kAgreementPage = R"({"result":{"completed":true,"fields":[
    {"id":"email","name":"again","type":"EMAIL","value":""},
    {"id":"terms","name":"Terms","type":"LOCAL_BOOLEAN_WITH_URL","value":[{"val1":"http://x/terms","val2":"Terms"}]}]}})";

// What the form would see of a session.
struct Observer {
    QList<TRegistrationState> states;
    QStringList rejections;
    QStringList failures;
    int pagesAdded = 0;
    int pagesDiscarded = 0;
    int accountTypesChanged = 0;
    int closeRequests = 0;
    QList<std::exception_ptr> errors;

    // Each lambda uses context as its receiver, so it runs on the test thread and is cut off when
    // context is destroyed.
    void watch(RegistrationSession &session, QObject *context)
    {
        QObject::connect(&session, &RegistrationSession::StateChanged, context,
                         [this](TRegistrationState s) { states.append(s); });
        QObject::connect(&session, &RegistrationSession::FieldsRejected, context,
                         [this](const QString &m) { rejections.append(m); });
        QObject::connect(&session, &RegistrationSession::RegistrationFailed, context,
                         [this](const QString &m) { failures.append(m); });
        QObject::connect(&session, &RegistrationSession::PageAdded, context, [this] { ++pagesAdded; });
        QObject::connect(&session, &RegistrationSession::PagesDiscarded, context, [this] { ++pagesDiscarded; });
        QObject::connect(&session, &RegistrationSession::AccountTypesChanged, context,
                         [this] { ++accountTypesChanged; });
        QObject::connect(&session, &RegistrationSession::CloseRequested, context, [this] { ++closeRequests; });
        QObject::connect(&session, &RegistrationSession::RequestFailed, context,
                         [this](std::exception_ptr e) { errors.append(e); });
    }
    // The sum of all recorded signals, compared before and after deleting the form to show that
    // none arrive afterwards.
    int events() const
    {
        return int(states.size() + rejections.size() + failures.size() + errors.size()) + pagesAdded +
               pagesDiscarded + accountTypesChanged + closeRequests;
    }
};

class RegistrationSessionTest : public ::testing::Test {
protected:
    RegistrationSessionTest()
    {
        session->URL = server.url(QStringLiteral("/register"));
        session->ProviderId = QStringLiteral("P1");
        session->Language = QStringLiteral("en_US");
        observer.watch(*session, &context);
    }
    void giveEntries()
    {
        // In the requests, the first entry gives "DEMO:12" and the second only "REAL", so the
        // optional third member follows a colon when present.
        session->SetEntries({{QStringLiteral("Demo"), QStringLiteral("DEMO"), QStringLiteral("12")},
                             {QStringLiteral("Real"), QStringLiteral("REAL"), std::nullopt}});
    }
    // Start, answered with the account-type page and then page 1.
    void startOnPersonPage()
    {
        // Start sends two requests: one answered by the type page and one that follows by itself
        // for page 1.
        service.answer(kTypePage);
        service.answer(kPersonPage);
        session->Start();
        // Both conditions are needed, since the page signal can run before the session drops its
        // pending request.
        ASSERT_TRUE(waitUntil([&] { return observer.pagesAdded == 1 && !session->RequestPending(); }));
    }
    bool waitIdle()
    {
        return waitUntil([&] { return !session->RequestPending(); });
    }
    QString errorMessage(int index) const
    {
        try {
            // Assumes the recorded exception derives from Exception; its class name and message
            // are joined for comparison.
            std::rethrow_exception(observer.errors.at(index));
        } catch (const Exception &e) {
            return e.className() + QStringLiteral(": ") + e.message();
        }
    }

    ScriptedService service;
    TestServer &server = service.server;
    QObject context;
    // Owned by a stand-in for the form, which a test may destroy.
    QObject *form = new QObject;
    RegistrationSession *session = new RegistrationSession(form);
    Observer observer;

public:
    // Releases any held handler before deleting the form, and the session with it; a test may
    // already have set form to null, and deleting null does nothing.
    ~RegistrationSessionTest() override
    {
        service.release();
        delete form;
    }
};

// The first request has no members and the next carries the first entry. Both pages stay, and with
// entries given the account types do not change. Response holds the last raw answer.
TEST_F(RegistrationSessionTest, EntriesGiveTheEntryMemberWithRegOfficeAndAnotherTypeStartsAgain)
{
    giveEntries();
    startOnPersonPage();
    QList<QByteArray> requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0], fieldsRequest(""));
    EXPECT_EQ(requests[1], fieldsRequest(R"( "entry":"DEMO:12")"));
    EXPECT_EQ(session->State(), rsStarted);
    EXPECT_EQ(session->Fields().PageCount(), 2);
    EXPECT_EQ(observer.accountTypesChanged, 0);
    EXPECT_EQ(session->Response(), kPersonPage);

    service.answer(kPersonPage);
    // Selecting another type drops the pages at once, before the new answer, and asks again with
    // that entry.
    ASSERT_TRUE(session->SelectAccountType(1));
    EXPECT_EQ(session->Fields().PageCount(), 1);
    EXPECT_EQ(observer.pagesDiscarded, 2);
    ASSERT_TRUE(waitIdle());
    requests = service.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[2], fieldsRequest(R"( "entry":"REAL")"));
    EXPECT_EQ(session->Fields().PageCount(), 2);
}

// Without entries, the first field's options become the account types, and the follow-up request
// sends the first option's value under the field's own id.
TEST_F(RegistrationSessionTest, WithoutEntriesTheFirstFieldsOptionsAreTheAccountTypes)
{
    startOnPersonPage();
    EXPECT_EQ(observer.accountTypesChanged, 1);
    ASSERT_EQ(session->AccountTypes().size(), 2);
    EXPECT_EQ(session->AccountTypes()[1].Name, QStringLiteral("Real account"));
    EXPECT_EQ(service.requests().at(1), fieldsRequest(R"( "systype":"D")"));
}

// The agent is read when the session is built, so changing it afterwards does not reach the
// header.
TEST_F(RegistrationSessionTest, RequestsCarryTheServicesHeadersAndTheAgentAtCreation)
{
    SetHTTPUserAgent(QStringLiteral("ZORVAN 9.8.7.6"));
    // Has no parent and is destroyed at the end of the test.
    RegistrationSession later;
    SetHTTPUserAgent(QStringLiteral("changed"));
    later.URL = server.url(QStringLiteral("/register"));
    later.Start();
    service.waitForRequests(1);
    ASSERT_TRUE(waitUntil([&] { return !later.RequestPending(); }));
    QStringList headers;
    for (const QByteArray &line : server.lastRequestHeaders(QStringLiteral("/register")))
        headers.append(QString::fromLatin1(line));
    for (const char *expected : {"Accept: text/javascript", "Content-Type: application/json",
                                 "Content-Encoding: utf-8", "User-Agent: ZORVAN 9.8.7.6"})
        EXPECT_TRUE(headers.contains(QString::fromLatin1(expected))) << expected << "\n"
                                                                      << headers.join(u'\n').toStdString();
}

// A -32005 error marks the fields named in its data, reports its message through FieldsRejected
// and keeps the pages. The body shows the quote and ü escaped.
TEST_F(RegistrationSessionTest, RejectionMarksTheFieldAndTheSameRequestKindFollows)
{
    giveEntries();
    startOnPersonPage();
    TRField *email = session->Fields().GetFieldById(QStringLiteral("email"));
    email->SetCurrentValue(QStringLiteral("a\"ü@x"));
    service.answer(R"({"error":{"code":-32005,"message":"Please check","data":{"email":"Already used"}}})");
    ASSERT_TRUE(session->SendRequest());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(service.requests().at(2),
              fieldsRequest(R"( "entry":"DEMO:12", "email":"a\"\u00FC@x", "name":null)"));
    EXPECT_EQ(session->State(), rsWarningFields);
    EXPECT_EQ(observer.rejections, QStringList{QStringLiteral("Please check")});
    EXPECT_TRUE(email->Warning);
    EXPECT_EQ(email->WarningHint, QStringLiteral("Already used"));
    EXPECT_EQ(session->Fields().PageCount(), 2);

    // After a rejection the same kind of request goes out again, and the state returns to
    // rsStarted before the answer; completed then gives rsFieldsComplete.
    service.answer(kAgreementPage);
    ASSERT_TRUE(session->SendRequest());
    EXPECT_EQ(session->State(), rsStarted);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(service.requests().at(3).contains("\"method\": \"fields\""));
    EXPECT_EQ(session->State(), rsFieldsComplete);
    EXPECT_TRUE(session->RequestCompleted());
    ASSERT_EQ(session->Fields().PageCount(), 3);
    EXPECT_EQ(session->Fields().Page(2)->Count(), 1); // the repeated e-mail field is dropped

    // Once fields are complete, SendRequest sends registrate; a -32001 error gives
    // rsWarningRegistrate.
    service.answer(R"({"error":{"code":-32001,"message":"Again","data":{"email":"Still used"}}})");
    ASSERT_TRUE(session->SendRequest());
    EXPECT_EQ(session->State(), rsRegistrateBegin);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->State(), rsWarningRegistrate);
    EXPECT_TRUE(service.requests().at(4).contains("\"method\": \"registrate\""));
}

// Any other code gives rsError and reports the data object as compact JSON. Later sends are
// refused with one CloseRequested, and no further request reaches the service.
TEST_F(RegistrationSessionTest, OtherErrorCodesAreFatal)
{
    giveEntries();
    startOnPersonPage();
    service.answer(R"({"error":{"code":-1,"message":"","data":{"reason":"closed"}}})");
    session->SendRequest();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->State(), rsError);
    EXPECT_EQ(observer.failures, QStringList{QStringLiteral(R"({"reason":"closed"})")});
    EXPECT_FALSE(session->SendRequest());
    EXPECT_EQ(observer.closeRequests, 1);
    EXPECT_EQ(service.requests().size(), 3);
}

// Both an empty field list and an answer without result end in rsError; Start still sends again
// afterwards, since two requests arrive.
TEST_F(RegistrationSessionTest, AFirstAnswerWithoutFieldsEndsTheRegistration)
{
    for (const QByteArray &first : {QByteArray(R"({"result":{"completed":false,"fields":[]}})"), QByteArray("{}")}) {
        service.answer(first);
        session->Start();
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(session->State(), rsError) << first.constData();
    }
    EXPECT_EQ(service.requests().size(), 2);
}

// The registrate body carries every page's parameters but no language. The login, password and
// schema come from the answer, Entry is the chosen entry's name and Email is the e-mail field.
TEST_F(RegistrationSessionTest, SuccessGivesTheCredentialsEntryAndEmail)
{
    giveEntries();
    startOnPersonPage();
    session->Fields().GetFieldById(QStringLiteral("email"))->SetCurrentValue(QStringLiteral("me@x.org"));
    service.answer(kAgreementPage);
    session->SendRequest();
    ASSERT_TRUE(waitIdle());
    session->Fields().GetFieldById(QStringLiteral("terms"))->SetCurrentValue(QStringLiteral("true"));
    service.answer(R"({"result":{"LOGIN":"1001","PASSWORD":"s3cret","SCHEMA":"demo"}})");
    ASSERT_TRUE(session->SendRequest());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(service.requests().at(3),
              RegistrateRequestText(QStringLiteral(R"( "entry":"DEMO:12", "email":"me@x.org", "name":null, "terms":"true")"),
                                    QStringLiteral("P1")).toUtf8());
    EXPECT_EQ(session->State(), rsRegistrateEnd);
    const TRInfo &info = session->RegistrationInfo();
    EXPECT_EQ(info.Login, QStringLiteral("1001"));
    EXPECT_EQ(info.Password, QStringLiteral("s3cret"));
    EXPECT_EQ(info.Schema, QStringLiteral("demo"));
    EXPECT_EQ(info.Entry, QStringLiteral("Demo"));
    EXPECT_EQ(info.Email, QStringLiteral("me@x.org"));
    EXPECT_TRUE(observer.errors.isEmpty());
}

TEST_F(RegistrationSessionTest, SuccessWithoutCredentialsAndAnAnswerWithoutResult)
{
    startOnPersonPage();
    service.answer(kAgreementPage);
    session->SendRequest();
    ASSERT_TRUE(waitIdle());

    // An answer without result is reported through RequestFailed and leaves the state unchanged.
    service.answer(R"({"id":"1"})");
    session->SendRequest();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->State(), rsRegistrateBegin); // not a success
    ASSERT_EQ(observer.errors.size(), 1);
    EXPECT_EQ(errorMessage(0), QStringLiteral("ERegistrationAnswer: The registration answer holds no result"));

    session->HandleAnswer(R"({"result":{}})"); // the service sends the credentials by e-mail only
    // Handled synchronously; with no entries, Entry falls back to the chosen account type's
    // display name.
    EXPECT_EQ(session->State(), rsRegistrateEnd);
    EXPECT_EQ(session->RegistrationInfo().Login, QString());
    EXPECT_EQ(session->RegistrationInfo().Entry, QStringLiteral("Demo account"));
}

// A body that is not JSON and a 404 are each reported as an exception, with no state signal and
// the pages kept.
TEST_F(RegistrationSessionTest, TransportAndAnswerFailuresLeaveTheStateAsItWas)
{
    giveEntries();
    startOnPersonPage();
    const qsizetype statesBefore = observer.states.size();
    service.answer("<html>busy</html>");
    session->SendRequest();
    ASSERT_TRUE(waitIdle());
    session->URL = server.url(QStringLiteral("/missing"));
    session->SendRequest();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(observer.errors.size(), 2);
    EXPECT_TRUE(errorMessage(0).startsWith(QStringLiteral("ERegistrationAnswer: "))) << errorMessage(0).toStdString();
    EXPECT_TRUE(errorMessage(1).startsWith(QStringLiteral("EHTTPProtocolError: HTTP/1.1 404"))) << errorMessage(1).toStdString();
    EXPECT_EQ(session->State(), rsStarted);
    EXPECT_EQ(observer.states.size(), statesBefore);
    EXPECT_EQ(session->Fields().PageCount(), 2);
}

TEST_F(RegistrationSessionTest, ASecondRequestWhilePendingIsIgnored)
{
    giveEntries();
    startOnPersonPage();
    service.hold();
    service.answer(kAgreementPage);
    // While this request is held, further sends and type changes are refused and change nothing.
    ASSERT_TRUE(session->SendRequest());
    service.waitForRequests(3);
    EXPECT_FALSE(session->SendRequest());
    EXPECT_FALSE(session->SelectAccountType(1));
    EXPECT_EQ(session->Fields().PageCount(), 2);
    service.release();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(service.requests().size(), 3);
    EXPECT_EQ(session->Fields().PageCount(), 3);
    EXPECT_TRUE(session->SendRequest()); // free again
}

TEST_F(RegistrationSessionTest, DestroyingTheOwnerWhileTheServiceHoldsTheAnswer)
{
    giveEntries();
    startOnPersonPage();
    service.hold();
    service.answer(kAgreementPage);
    session->SendRequest();
    service.waitForRequests(3);
    // QPointer becomes null once the worker object is destroyed, which the wait below relies on.
    const QPointer<RegistrationUnit::TRequestThread> worker = session->PendingRequest();
    ASSERT_FALSE(worker.isNull());
    const int events = observer.events();
    // Clearing form keeps the fixture destructor from deleting it again; the session, a child of
    // the form, goes with it.
    delete std::exchange(form, nullptr);
    // Aborted at once: the worker ends while the service still holds its answer.
    EXPECT_TRUE(waitUntil([&] { return worker.isNull(); }));
    EXPECT_EQ(observer.events(), events);
}

// Here the answer is already sent but not delivered; the owner's deletion must still end the
// worker without emitting anything.
TEST_F(RegistrationSessionTest, DestroyingTheOwnerWhileTheAnswerWaitsForHandOver)
{
    giveEntries();
    startOnPersonPage();
    service.answer(kAgreementPage);
    session->SendRequest();
    const QPointer<RegistrationUnit::TRequestThread> worker = session->PendingRequest();
    service.waitForRequests(3);
    QThread::msleep(200); // no events run: the worker queues its hand-over and waits
    const int events = observer.events();
    delete std::exchange(form, nullptr);
    EXPECT_TRUE(waitUntil([&] { return worker.isNull(); }));
    EXPECT_EQ(observer.events(), events);
}

} // namespace
