#include "demo/server/DemoRegistration.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonObject field(const QString &id, const QString &name, const QString &type, bool required,
                  const QJsonValue &value = QString(), const QString &hint = QString())
{
    return {{QStringLiteral("id"), id},         {QStringLiteral("name"), name},
            {QStringLiteral("hidden"), type == u"HIDDEN"}, {QStringLiteral("type"), type},
            {QStringLiteral("hint"), hint},     {QStringLiteral("link"), QString()},
            {QStringLiteral("required"), required}, {QStringLiteral("value"), value}};
}

QJsonArray options(std::initializer_list<std::pair<QString, QString>> pairs)
{
    QJsonArray list;
    for (const auto &[key, text] : pairs)
        list.append(QJsonObject{{QStringLiteral("val1"), key}, {QStringLiteral("val2"), text}});
    return list;
}

QJsonObject result(const QJsonValue &value)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), QStringLiteral("1")},
            {QStringLiteral("result"), value}};
}

QJsonObject error(int code, const QString &message, const QJsonValue &data)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), QStringLiteral("1")},
            {QStringLiteral("error"),
             QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message},
                         {QStringLiteral("data"), data}}}};
}

bool emailUsed(const QJsonObject &fields)
{
    return fields.value(QStringLiteral("email")).toString().startsWith(
        QLatin1StringView(DemoRegistration::kUsedEmailPrefix));
}

const char kTerms[] = "<!DOCTYPE html><html><head><title>Terms of business</title></head><body>"
                      "<h2>Terms of business (demo)</h2><p>This demo account trades play money only.</p>"
                      "<p>There is nothing to sign: tick the box and go on.</p></body></html>";

} // namespace

DemoRegistration::DemoRegistration(TestServer &Server) : m_server(Server)
{
    m_server.route("POST", QStringLiteral("/registration"), [this](const httplib::Request &req, httplib::Response &res) {
        res.set_content(Answer(QByteArray::fromStdString(req.body)).toStdString(), "application/json");
    });
    m_server.serveBytes(QStringLiteral("/terms.html"), QByteArray(kTerms), "text/html; charset=utf-8");
}

QByteArray DemoRegistration::Answer(const QByteArray &RequestBody)
{
    const QJsonDocument request = QJsonDocument::fromJson(RequestBody);
    const QJsonObject body =
        request.isObject() ? answer(request.object()) : error(-32700, QStringLiteral("Parse error"), QJsonValue());
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QJsonObject DemoRegistration::answer(const QJsonObject &Request)
{
    const QString method = Request.value(QStringLiteral("method")).toString();
    const QJsonObject fields = Request.value(QStringLiteral("params")).toObject().value(QStringLiteral("fields")).toObject();
    const QJsonObject rejected = error(-32005, QStringLiteral("Please correct the marked fields."),
                                       QJsonObject{{QStringLiteral("email"), QStringLiteral("This e-mail address is already used.")}});
    if (method == u"fields")
        return emailUsed(fields) ? rejected : result(fieldsResult(fields));
    if (method == u"registrate")
        return emailUsed(fields) ? rejected : result(credentials(fields));
    return error(-32601, QStringLiteral("Method not found"), method);
}

QJsonObject DemoRegistration::fieldsResult(const QJsonObject &Fields) const
{
    QJsonArray page;
    bool completed = false;
    if (Fields.isEmpty()) {
        page.append(field(QStringLiteral("account_type"), QStringLiteral("Account type"), QStringLiteral("ARRAY"), true,
                          options({{QStringLiteral("demo"), QStringLiteral("Demo")}, {QStringLiteral("real"), QStringLiteral("Real")}})));
    } else if (!Fields.contains(QStringLiteral("email"))) {
        page.append(field(QStringLiteral("first_name"), QStringLiteral("First name"), QStringLiteral("ALPHA"), true));
        page.append(field(QStringLiteral("last_name"), QStringLiteral("Last name"), QStringLiteral("ALPHA"), true));
        page.append(field(QStringLiteral("email"), QStringLiteral("E-mail"), QStringLiteral("EMAIL"), true, QString(),
                          QStringLiteral("Your login and password are sent here")));
        page.append(field(QStringLiteral("password"), QStringLiteral("Password"), QStringLiteral("PASSWORD"), true));
    } else {
        page.append(field(QStringLiteral("birth_date"), QStringLiteral("Date of birth"), QStringLiteral("DATE"), true));
        page.append(field(QStringLiteral("country"), QStringLiteral("Country"), QStringLiteral("ARRAY"), true,
                          options({{QStringLiteral("DE"), QStringLiteral("Germany")},
                                   {QStringLiteral("GB"), QStringLiteral("United Kingdom")},
                                   {QStringLiteral("US"), QStringLiteral("United States")}})));
        page.append(field(QStringLiteral("phone"), QStringLiteral("Phone"), QStringLiteral("NUMERIC"), false));
        page.append(field(QStringLiteral("newsletter"), QStringLiteral("Send me market news"), QStringLiteral("YES_NO"), false));
        page.append(field(QStringLiteral("terms"), QStringLiteral("I accept the terms of business"),
                          QStringLiteral("LOCAL_BOOLEAN_WITH_URL"), true,
                          options({{m_server.url(QStringLiteral("/terms.html")), QStringLiteral("Terms of business")}})));
        page.append(field(QStringLiteral("source"), QString(), QStringLiteral("HIDDEN"), false, QStringLiteral("loader")));
        completed = true;
    }
    return {{QStringLiteral("completed"), completed}, {QStringLiteral("fields"), page}};
}

QJsonObject DemoRegistration::credentials(const QJsonObject &)
{
    const int account = m_nextAccount++;
    return {{QStringLiteral("LOGIN"), QStringLiteral("demo%1").arg(account)},
            {QStringLiteral("PASSWORD"), QStringLiteral("pw%1x").arg(account * 7)},
            {QStringLiteral("SCHEMA"), QStringLiteral("demo")}};
}
