/*
 * Drives the password-reset REST client and the resend-password URL builder against a local
 * TestServer. The fixture configures a TResetPasswordConnection from an XML node pointing at that
 * server. answer registers a route whose handler copies each incoming request into seen under its
 * mutex before replying, because handlers run on server threads while the test reads seen on its
 * own. Tests prepare a request, call DoRequest, then check the recorded request, ResponseCode,
 * GetJsonValue or the exception raised.
 */
#include "server/RestConnection.h"
#include "server/ResendPassword.h"
#include "tests/support/TestServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// What the server saw of the last request.
struct Seen {
    // Guards every field below; the route handler writes them on a server thread.
    std::mutex lock;
    std::string method, target, body;
    httplib::Headers headers;
    httplib::Params params;
};

class RestConnectionTest : public ::testing::Test {
protected:
    // The url attribute supplies host and path, while the port and protocol attributes set port
    // and scheme, as the RestConnectionParams test below traces.
    void SetUp() override
    {
        IXMLNodePtr node = CreateXMLElementNode(QStringLiteral("reset_password"));
        node->WriteAttribute(QStringLiteral("url"), QStringLiteral("http://127.0.0.1/api/"));
        node->WriteAttribute(QStringLiteral("port"), QString::number(server.port()));
        node->WriteAttribute(QStringLiteral("protocol"), QStringLiteral("http"));
        rest.SetConnectionParams(node);
    }
    // Answers method + path with status and body, recording the request.
    void answer(const QByteArray &method, const QString &path, int status, const std::string &body,
                const char *contentType = "application/json")
    {
        // status, body and contentType are captured by value because the handler runs after answer
        // returns; calling answer again for the same method and path gives that route a new reply.
        server.route(method, path, [=, this](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard guard(seen.lock);
                seen.method = req.method;
                seen.target = req.target;
                seen.body = req.body;
                seen.headers = req.headers;
                seen.params = req.params;
            }
            res.status = status;
            res.set_content(body, contentType);
        });
    }
    // Copies the recorded body out under the lock.
    std::string sentBody()
    {
        std::lock_guard guard(seen.lock);
        return seen.body;
    }
    // Returns the EVerantaApi thrown by request, letting any other exception pass; without one it
    // records a failure and returns an empty error with code 0 so the caller's checks still run.
    EVerantaApi apiErrorOf(const std::function<void()> &request)
    {
        try {
            request();
        } catch (const EVerantaApi &e) {
            return e;
        }
        ADD_FAILURE() << "no EVerantaApi";
        return EVerantaApi(QString(), 0);
    }

    TestServer server;
    Seen seen;
    TResetPasswordConnection rest;
};

TEST_F(RestConnectionTest, CodeRequestThenResetSendTheBodiesAndHeadersOfTheService)
{
    answer("POST", QStringLiteral("/api/passwords"), 200, R"({"passwordResetID": "r-17", "attempts": 3})");
    rest.PrepareFogotPassword(QStringLiteral(" alice "));
    rest.DoRequest();
    {
        std::lock_guard guard(seen.lock);
        // The POST carries JSON Content-Type and Accept, a fixed User-Agent and no
        // Accept-Encoding, so it asks for no compressed answer.
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.body, R"({ "username": " alice " })"); // blanks as typed
        EXPECT_EQ(seen.headers.find("Content-Type")->second, "application/json");
        EXPECT_EQ(seen.headers.find("Accept")->second, "application/json");
        EXPECT_EQ(seen.headers.find("User-Agent")->second, "VelLoader");
        EXPECT_EQ(seen.headers.count("Accept-Encoding"), 0u);
    }
    EXPECT_EQ(rest.ResponseCode(), 200);
    // Members come back as strings, so the number 3 reads as "3", and a missing member gives a
    // null QString.
    EXPECT_EQ(rest.GetJsonValue(QStringLiteral("passwordResetID")), QStringLiteral("r-17"));
    EXPECT_EQ(rest.GetJsonValue(QStringLiteral("attempts")), QStringLiteral("3"));
    EXPECT_EQ(rest.GetJsonValue(QStringLiteral("absent")), QString());

    // The reset is a PUT to passwords/<id>, whose body lists code, id and new password in that
    // order.
    answer("PUT", QStringLiteral("/api/passwords/r-17"), 200, R"({"status": "changed"})");
    rest.PrepareResetPassword(QStringLiteral("r-17"), QStringLiteral("123456"), QStringLiteral("Secret123"));
    rest.DoRequest();
    EXPECT_EQ(sentBody(), R"({ "code": "123456", "passwordResetID": "r-17", "password": "Secret123" })");
    EXPECT_EQ(rest.ResponseCode(), 200);
    EXPECT_EQ(rest.GetJsonValue(QStringLiteral("status")), QStringLiteral("changed"));
}

// Each request starts without the members of earlier answers: a request that
// fails or answers no JSON object leaves none, so no older id is used again.
TEST_F(RestConnectionTest, EachRequestKeepsOnlyItsOwnAnswersMembers)
{
    answer("POST", QStringLiteral("/api/passwords"), 200, R"({"passwordResetID": "first"})");
    rest.PrepareFogotPassword(QStringLiteral("bob"));
    rest.DoRequest();
    EXPECT_EQ(rest.GetJsonValue(QStringLiteral("passwordResetID")), QStringLiteral("first"));
    answer("POST", QStringLiteral("/api/passwords"), 200, R"({"passwordResetID": "second"})");
    // DoRequest repeats the prepared request without a new Prepare call.
    rest.DoRequest();
    EXPECT_EQ(rest.GetJsonValue(QStringLiteral("passwordResetID")), QStringLiteral("second"));

    answer("POST", QStringLiteral("/api/passwords"), 200, "not json at all");
    rest.DoRequest();
    EXPECT_EQ(rest.GetJsonValue(QStringLiteral("passwordResetID")), QString());

    answer("POST", QStringLiteral("/api/passwords"), 200, R"({"passwordResetID": "third"})");
    rest.DoRequest();
    answer("POST", QStringLiteral("/api/passwords"), 503, "busy");
    // The 503 throws, and the "third" id from the previous answer is gone as well.
    EXPECT_ANY_THROW(rest.DoRequest());
    EXPECT_EQ(rest.GetJsonValue(QStringLiteral("passwordResetID")), QString());

    answer("POST", QStringLiteral("/api/passwords"), 400, R"({"message": "Unknown user."})");
    apiErrorOf([&] { rest.DoRequest(); });
    EXPECT_EQ(rest.GetJsonValue(QStringLiteral("passwordResetID")), QString());
}

TEST_F(RestConnectionTest, BadRequestBecomesTheServicesMessage)
{
    // The message member of a JSON object is used when present; a plain-text body, an object
    // without message and a JSON array are each used whole.
    const struct {
        std::string body;
        const char *contentType;
        QString message;
    } cases[] = {
        {R"({"message": "The verification code has expired. Ask for a new one."})", "application/json",
         QStringLiteral("The verification code has expired. Ask for a new one.")},
        {"User name is locked", "text/plain", QStringLiteral("User name is locked")},
        {R"({"error": "no message member"})", "application/json", QStringLiteral(R"({"error": "no message member"})")},
        {R"(["an", "array"])", "application/json", QStringLiteral(R"(["an", "array"])")},
    };
    // Prepared once: each DoRequest repeats the same PUT against a route whose answer changes per
    // case.
    rest.PrepareResetPassword(QStringLiteral("r-1"), QStringLiteral("000"), QStringLiteral("Secret123"));
    for (const auto &c : cases) {
        answer("PUT", QStringLiteral("/api/passwords/r-1"), 400, c.body, c.contentType);
        const EVerantaApi e = apiErrorOf([&] { rest.DoRequest(); });
        EXPECT_EQ(e.message(), c.message);
        // Both the exception and ResponseCode carry the 400.
        EXPECT_EQ(e.ErrorCode(), 400);
        EXPECT_EQ(rest.ResponseCode(), 400);
    }
}

TEST_F(RestConnectionTest, OtherFailuresPassUnchangedAndTheBaseClassSwallowsThem)
{
    // Only 400 becomes EVerantaApi; a 500 passes on as the provider's EHTTPProtocolError, and
    // ResponseCode still records 500.
    answer("POST", QStringLiteral("/api/passwords"), 500, R"({"message": "internal"})");
    rest.PrepareFogotPassword(QStringLiteral("carol"));
    try {
        rest.DoRequest();
        ADD_FAILURE() << "no error";
    } catch (const EHTTPProtocolError &e) {
        EXPECT_EQ(e.statusCode(), 500);
    }
    EXPECT_EQ(rest.ResponseCode(), 500);

    // The base TRestConnection catches the failure itself: DoRequest returns normally and
    // ResponseCode holds 500.
    TRestConnection quiet;
    quiet.URL.SetURL(server.url(QStringLiteral("/api/passwords")));
    EXPECT_NO_THROW(quiet.DoRequest());
    EXPECT_EQ(quiet.ResponseCode(), 500);

    rest.URL.Port = 1; // nothing listens there
    // A refused connection still throws EHTTPClientError, and ResponseCode falls back to 0 because
    // no answer arrived.
    EXPECT_THROW(rest.DoRequest(), EHTTPClientError);
    EXPECT_EQ(rest.ResponseCode(), 0);
}

TEST_F(RestConnectionTest, QuotesAndOtherCharactersCannotChangeTheRequest)
{
    answer("POST", QStringLiteral("/api/passwords"), 200, "{}");
    // The name mixes a quote, comma, backslash, non-ASCII letters and a newline; the sent body
    // must still parse as an object with exactly one member holding the input unchanged.
    const QString hostile = QStringLiteral("x\", \"role\": \"admin\\ \u00e4\u0416\n");
    rest.PrepareFogotPassword(hostile);
    rest.DoRequest();
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(sentBody()));
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(doc.object().size(), 1);
    EXPECT_EQ(doc.object().value(QStringLiteral("username")).toString(), hostile);

    answer("PUT", QStringLiteral("/api/passwords/r-2"), 200, "{}");
    rest.PrepareResetPassword(QStringLiteral("r-2"), QStringLiteral("1\"2"), hostile);
    rest.DoRequest();
    const QJsonObject reset = QJsonDocument::fromJson(QByteArray::fromStdString(sentBody())).object();
    // QJsonObject::keys returns keys sorted, hence code, password, passwordResetID rather than the
    // order sent; no other key may appear.
    EXPECT_EQ(reset.keys(), (QStringList{QStringLiteral("code"), QStringLiteral("password"), QStringLiteral("passwordResetID")}));
    EXPECT_EQ(reset.value(QStringLiteral("code")).toString(), QStringLiteral("1\"2"));
    EXPECT_EQ(reset.value(QStringLiteral("password")).toString(), hostile);
}

TEST(RestConnectionParams, HostAndPathOfTheUrlWithTheGivenPortAndProtocol)
{
    IXMLNodePtr node = CreateXMLElementNode(QStringLiteral("reset_password"));
    node->WriteAttribute(QStringLiteral("url"), QStringLiteral("http://reset.example:9/base/doc?q=1"));
    node->WriteAttribute(QStringLiteral("port"), QStringLiteral("8443"));
    node->WriteAttribute(QStringLiteral("protocol"), QStringLiteral("https"));
    TResetPasswordConnection rest;
    rest.SetConnectionParams(node);
    rest.PrepareFogotPassword(QStringLiteral("u"));
    EXPECT_EQ(rest.URL.URL_String(), QStringLiteral("https://reset.example:8443/base/passwords"));

    // An empty port attribute cannot be converted, so SetConnectionParams raises
    // EVariantTypeCastError.
    node->WriteAttribute(QStringLiteral("port"), QString());
    EXPECT_THROW(rest.SetConnectionParams(node), EVariantTypeCastError);
}

TEST(ResendPassword, ValuesAreEncodedIntoTheQuery)
{
    TestServer server;
    std::mutex lock;
    std::string target;
    httplib::Params params;
    server.route(QStringLiteral("/das/resend_password"), [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard guard(lock);
        target = req.target;
        params = req.params;
        res.set_content(R"(<?xml version="1.0"?><answer message="Reminder sent to a***@example.org"/>)", "text/xml");
    });
    // Settings are CRLF-separated name=value lines; only the host of codebase is used, ServerPort
    // and DASPath supply port and path, and DBAlias becomes the schema$ parameter, sent as
    // schema%24.
    Attributes::TAttributes settings(QStringLiteral("codebase=http://127.0.0.1:1/ignored/\r\nServerPort=%1\r\n"
                                                    "DASPath=/das/\r\nDBAlias=demo")
                                         .arg(server.port()));
    THTTPDataProvider provider;
    // The login contains a quote, & and =; percent-encoding keeps it one login_id value, so the
    // server sees exactly three parameters and the "lang=xx" stays inside login_id.
    const QString login = QStringLiteral("a\"b&lang=xx");
    prepareResendPassword(provider.URL, settings, login, QStringLiteral("en_US"));
    const QByteArray answer = provider.GetString();
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(target, "/das/resend_password?schema%24=demo&login_id=a%22b%26lang%3Dxx&lang=en_US");
        EXPECT_EQ(params.size(), 3u);
        EXPECT_EQ(params.find("login_id")->second, login.toStdString());
    }
    // resendPasswordMessage returns the message attribute of the answer's root node and raises
    // Exception for a null node.
    EXPECT_EQ(resendPasswordMessage(LoadXMLNodeFromString(QString::fromUtf8(answer))),
              QStringLiteral("Reminder sent to a***@example.org"));
    EXPECT_THROW(resendPasswordMessage(nullptr), Exception);
}

TEST(ResendPassword, EmptyValuesAreLeftOutAndThePortMustBeDecimal)
{
    TURL url;
    // The stale parameter is cleared, no DBAlias means no schema$ and an empty language no lang,
    // and the URL uses http with port 8080 even though codebase says https.
    url.Parameters.Add(QStringLiteral("stale=1"));
    Attributes::TAttributes settings(QStringLiteral("codebase=https://trade.example/x\r\nServerPort=8080\r\nDASPath=/d/"));
    prepareResendPassword(url, settings, QStringLiteral("bob"), QString());
    EXPECT_EQ(url.URL_String(), QStringLiteral("http://trade.example:8080/d/resend_password?login_id=bob"));

    // Empty text, a value starting with $ and one with a leading blank are each refused with
    // EConvertError.
    for (const QString &port : {QString(), QStringLiteral("$50"), QStringLiteral(" 80")}) {
        settings.SetValues(QStringLiteral("ServerPort"), port);
        EXPECT_THROW(prepareResendPassword(url, settings, QStringLiteral("bob"), QString()), EConvertError);
    }
}

} // namespace
