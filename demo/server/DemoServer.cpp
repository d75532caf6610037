/*
 * Sets up the demo server's routes on a TestServer and answers them. Configuration requests get CR
 * LF separated key=value text built from the entry parameter and the server's own URL and port.
 * The update, private and empty folders are served from the content root. The password reset takes
 * two calls that share m_pendingResets under m_lock: POST /passwords hands out an id, and PUT
 * /passwords/<id> consumes it once the right code arrives. The reminder answers with a one-element
 * XML document.
 */
#include "demo/server/DemoServer.h"

#include "platform/CodePage.h"
#include "xml/XML_Utils.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// ok is true only when the body parses to a JSON object. For an empty, malformed or non-object
// body the returned object is empty, so callers check ok before trusting a missing key.
QJsonObject jsonBodyOf(const httplib::Request &req, bool &ok)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
    ok = doc.isObject();
    return doc.object();
}

void sendJson(httplib::Response &res, int status, const QJsonObject &body)
{
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void sendMessage(httplib::Response &res, int status, const QString &message)
{
    sendJson(res, status, {{QStringLiteral("message"), message}});
}

} // namespace

DemoServer::DemoServer(int port, const QString &contentRoot) : m_server(port)
{
    m_server.route(QStringLiteral("/config"),
                   [this](const httplib::Request &req, httplib::Response &res) { answerConfig(req, res); });
    // Each folder is served under its own name, e.g. "/update/" from contentRoot + "/update".
    for (const char16_t *folder : {u"update", u"private", u"empty"}) {
        const QString name = QString::fromUtf16(folder);
        m_server.serveFolder(QLatin1Char('/') + name + QLatin1Char('/'), contentRoot + QLatin1Char('/') + name);
    }
    m_server.route("POST", QStringLiteral("/passwords"),
                   [this](const httplib::Request &req, httplib::Response &res) { answerCodeRequest(req, res); });
    // A prefix route: the reset id is whatever follows "/passwords/", and answerReset cuts it from
    // the path.
    m_server.routePrefix("PUT", QStringLiteral("/passwords/"),
                         [this](const httplib::Request &req, httplib::Response &res) { answerReset(req, res); });
    m_server.route(QStringLiteral("/das/resend_password"),
                   [this](const httplib::Request &req, httplib::Response &res) { answerReminder(req, res); });
}

// entry decides the keys. "cached" points both update URLs at empty/. "broken" drops update_url
// but, like "demo", adds the private URL and the resource path. Every entry gets the trade server,
// codebase and DAS settings, each line ending in CR LF.
QString DemoServer::settingsFor(const QString &entry) const
{
    const QString base = m_server.url(QStringLiteral("/"));
    const QString update = base + (entry == QStringLiteral("cached") ? QStringLiteral("empty/") : QStringLiteral("update/"));
    QString text;
    if (entry != QStringLiteral("broken"))
        text += QStringLiteral("update_url=") + update + QStringLiteral("\r\n");
    text += QStringLiteral("tarvo_update_url=") + update + QStringLiteral("\r\n");
    if (entry == QStringLiteral("demo") || entry == QStringLiteral("broken")) {
        text += QStringLiteral("tarvo_private_update_url=") + base + QStringLiteral("private/\r\n");
        text += QStringLiteral("private_resource_path=demo\r\n");
    }
    // trade_server and ServerPort both name this server's own port, so the loader's later
    // connections come back here.
    text += QStringLiteral("trade_server=127.0.0.1:%1\r\n").arg(port());
    text += QStringLiteral("codebase=") + base + QStringLiteral("\r\n");
    text += QStringLiteral("ServerPort=%1\r\nDASPath=/das/\r\nDBAlias=demo\r\nCountry=DE\r\n").arg(port());
    return text;
}

void DemoServer::answerConfig(const httplib::Request &req, httplib::Response &res) const
{
    // A missing entry parameter reads as an empty string and gets "Unknown account type: " with
    // nothing after it.
    const QString entry = QString::fromStdString(req.get_param_value("entry"));
    QString text;
    if (entry == QStringLiteral("closed"))
        text = QStringLiteral("exception=The account type \"closed\" does not take logins in the demo. Choose Demo.\r\n");
    else if (entry == QStringLiteral("demo") || entry == QStringLiteral("broken") || entry == QStringLiteral("cached"))
        text = settingsFor(entry);
    else
        text = QStringLiteral("exception=Unknown account type: ") + entry + QStringLiteral("\r\n");
    res.set_content(StringToAnsi(text).toStdString(), "text/plain; charset=windows-1252");
}

void DemoServer::answerCodeRequest(const httplib::Request &req, httplib::Response &res)
{
    bool ok = false;
    const QString user = jsonBodyOf(req, ok).value(QStringLiteral("username")).toString();
    // A body that is not a JSON object gets a plain-text 400; a blank or "unknown" user name gets
    // a JSON message instead.
    if (!ok) {
        res.status = 400;
        res.set_content("The request is not a JSON object.", "text/plain");
        return;
    }
    if (user.trimmed().isEmpty() || user.trimmed() == QStringLiteral("unknown")) {
        sendMessage(res, 400, QStringLiteral("There is no account with this user name."));
        return;
    }
    QString id;
    {
        // Id allocation and registration happen under one lock so that concurrent requests get
        // distinct ids. Ids count up from "demo-1".
        std::lock_guard guard(m_lock);
        id = QStringLiteral("demo-%1").arg(m_nextResetId++);
        m_pendingResets[id] = user;
    }
    // The code is only printed, never sent; every reset expects kResetCode.
    std::fprintf(stderr, "demo server: verification code for \"%s\": %s\n", qPrintable(user), kResetCode);
    sendJson(res, 200, {{QStringLiteral("passwordResetID"), id},
                        {QStringLiteral("message"), QStringLiteral("A verification code was sent.")}});
}

void DemoServer::answerReset(const httplib::Request &req, httplib::Response &res)
{
    // The id is the path after "/passwords/", e.g. "demo-3" from "/passwords/demo-3".
    const QString id = QString::fromStdString(req.path).mid(QStringLiteral("/passwords/").size());
    bool ok = false;
    const QJsonObject body = jsonBodyOf(req, ok);
    bool known = false;
    {
        std::lock_guard guard(m_lock);
        known = m_pendingResets.count(id) > 0;
        // The pending entry is erased only for the right code. A wrong code can therefore be
        // retried, while a correct one consumes the id, and a repeated PUT is then unknown.
        if (known && ok && body.value(QStringLiteral("code")).toString() == QLatin1StringView(kResetCode))
            m_pendingResets.erase(id);
    }
    // An unknown id, a body that is not JSON, or a body id that differs from the path all give the
    // same JSON 400 before the code is looked at.
    if (!ok || !known || body.value(QStringLiteral("passwordResetID")).toString() != id) {
        sendMessage(res, 400, QStringLiteral("This password reset is not known. Ask for a new code."));
    } else if (body.value(QStringLiteral("code")).toString() != QLatin1StringView(kResetCode)) {
        // Plain text on purpose: the loader shows such an answer as it came.
        res.status = 400;
        res.set_content("The verification code is wrong.", "text/plain");
    } else {
        sendMessage(res, 200, QStringLiteral("The password was changed."));
    }
}

void DemoServer::answerReminder(const httplib::Request &req, httplib::Response &res) const
{
    // Every outcome, errors included, is sent as an <answer message=...> XML document; schema must
    // be "demo".
    const QString schema = QString::fromStdString(req.get_param_value("schema$"));
    const QString login = QString::fromStdString(req.get_param_value("login_id"));
    QString message;
    if (schema != QStringLiteral("demo"))
        message = QStringLiteral("Unknown schema: ") + schema;
    else if (login.isEmpty())
        message = QStringLiteral("No user name was given.");
    else
        message = QStringLiteral("A password reminder for %1 was sent to the e-mail address of the account.").arg(login);
    IXMLNodePtr answer = CreateXMLElementNode(QStringLiteral("answer"));
    answer->WriteAttribute(QStringLiteral("message"), message);
    res.set_content(IXMLNodeToXMLDocument(answer, true).toUtf8().toStdString(), "text/xml; charset=utf-8");
}
