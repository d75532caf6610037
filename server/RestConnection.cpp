/*
 * Builds, sends and reads the JSON requests of the password-reset service. The order of calls is:
 * SetConnectionParams sets host, path, port and protocol; a Prepare method sets URL.Document,
 * HTTPMethod and URL.Body; then DoRequest. TResetPasswordConnection::DoRequest parses the answer
 * into JSONObject, which GetJsonValue reads. On a failure its HandleError turns a 400 answer into
 * EVerantaApi and raises every other failure again.
 */
#include "server/RestConnection.h"

#include "platform/CodePage.h"
#include "platform/Conversions.h"
#include "platform/TextUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace {

QString jsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Going through QVariant, a whole number such as 42 comes out as "42" rather than "42.0".
        return value.toVariant().toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // Null and an absent member (Undefined) both give an empty string. GetJsonValue relies on this
    // to report a missing member.
    default:
        return {};
    }
}

// name: value pairs as "{ "a": "x", "b": "y" }", the values escaped.
QByteArray jsonBody(std::initializer_list<std::pair<QString, QString>> members)
{
    QString text = QStringLiteral("{ ");
    bool first = true;
    for (const auto &[name, value] : members) {
        // The separator goes only between members, so {"a","x"} gives { "a": "x" } and an empty
        // list gives "{  }".
        if (!first)
            text += QStringLiteral(", ");
        first = false;
        text += JsonStringLiteral(name) + QStringLiteral(": ") + JsonStringLiteral(value);
    }
    text += QStringLiteral(" }");
    // The text is converted with StringToAnsi, not as UTF-8, before it becomes the request body.
    return StringToAnsi(text);
}

// The service's text of a 400 answer: its "message" when the body is a JSON
// object that has one, else the body as it came.
QString badRequestText(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QString message = jsonValueText(doc.object().value(QStringLiteral("message")));
        // An empty or non-string "message" falls through to the raw body, so the user never sees
        // an empty error.
        if (!message.isEmpty())
            return message;
    }
    return QString::fromUtf8(body);
}

} // namespace

// ---- TRestConnection ----

TRestConnection::TRestConnection()
{
    HTTP_Client.userAgent = QStringLiteral("VelLoader");
    HTTP_Client.setRequestHeader("Accept", "application/json");
    HTTP_Client.setRequestHeader("Content-Type", "application/json");
    HTTP_Client.connectTimeout = 30000;
    HTTP_Client.readTimeout = 180000;
    // The cookie store is off, so the client does not keep cookies itself between requests.
    HTTP_Client.useCookieStore = false;
}

TRestConnection::~TRestConnection() = default;

void TRestConnection::SetConnectionParams(const IXMLNodePtr &node)
{
    TURL parsed;
    // Only host and path are taken from "url". A port or scheme written inside it is replaced by
    // the "port" and "protocol" attributes.
    parsed.SetURL(node->ReadAttribute(QStringLiteral("url")));
    URL.Host = parsed.Host;
    URL.Path = parsed.Path;
    URL.Port = VariantTextToInt(node->ReadAttribute(QStringLiteral("port")));
    URL.Protocol = node->ReadAttribute(QStringLiteral("protocol"));
}

void TRestConnection::DoRequest()
{
    try {
        // Any method other than hmPut is sent as POST. Only Exception and its subclasses are
        // caught below; anything else leaves DoRequest directly.
        HTTP_Client.perform(HTTPMethod == hmPut ? "PUT" : "POST", URL.URL_String(), URL.Body, InputStream);
    } catch (const Exception &) {
        // The connection is closed before HandleError, because a subclass's HandleError may raise
        // and would skip anything placed after it.
        HTTP_Client.disconnect();
        HandleError(std::current_exception());
    }
}

void TRestConnection::HandleError(std::exception_ptr)
{
}

// ---- TResetPasswordConnection ----

void TResetPasswordConnection::PrepareFogotPassword(const QString &userName)
{
    URL.Document = QStringLiteral("passwords");
    HTTPMethod = hmPost;
    URL.Body = jsonBody({{QStringLiteral("username"), userName}});
}

void TResetPasswordConnection::PrepareResetPassword(const QString &passwordResetID, const QString &resetCode,
                                                    const QString &password)
{
    // The id appears both in the path and, below, in the body.
    URL.Document = QStringLiteral("passwords/") + passwordResetID;
    HTTPMethod = hmPut;
    URL.Body = jsonBody({{QStringLiteral("code"), resetCode},
                         {QStringLiteral("passwordResetID"), passwordResetID},
                         {QStringLiteral("password"), password}});
}

void TResetPasswordConnection::DoRequest()
{
    // Cleared first, so a request that fails (the subclass's HandleError always raises) leaves no
    // members.
    JSONObject = QJsonObject();
    TRestConnection::DoRequest();
    // A body that is not a JSON object parses to a null document, whose object() is empty.
    JSONObject = QJsonDocument::fromJson(ResponseBody()).object();
}

QString TResetPasswordConnection::GetJsonValue(const QString &pairName) const
{
    return jsonValueText(JSONObject.value(pairName));
}

void TResetPasswordConnection::HandleError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EHTTPProtocolError &e) {
        // Any other status, and any failure that is not EHTTPProtocolError, leaves this method
        // unchanged.
        if (e.statusCode() == 400)
            throw EVerantaApi(badRequestText(e.body()), 400);
        throw;
    }
}
