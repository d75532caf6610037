/*
 * Answers JSON-RPC 2.0 requests posted to /registration for a demo account sign-up and serves the
 * terms page that the form links to. Answer parses the body and answer dispatches on the method:
 * "fields" returns the next page of form fields, chosen by which fields are already filled, and
 * "registrate" hands out a login and password. Both methods check the e-mail first. The text
 * language persists in m_language between requests under m_lock, so a request without one reuses
 * the last. Every reply carries id "1", whatever id the request sent.
 */
#include "demo/server/DemoRegistration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// hidden is derived from the type, so only HIDDEN fields are hidden; value defaults to an empty
// string and link is always empty.
QJsonObject field(const QString &id, const QString &name, const QString &type, bool required,
                  const QJsonValue &value = QString(), const QString &hint = QString())
{
    return {{QStringLiteral("id"), id},         {QStringLiteral("name"), name},
            {QStringLiteral("hidden"), type == u"HIDDEN"}, {QStringLiteral("type"), type},
            {QStringLiteral("hint"), hint},     {QStringLiteral("link"), QString()},
            {QStringLiteral("required"), required}, {QStringLiteral("value"), value}};
}

// Pairs become val1/val2 objects, used as the choices of ARRAY fields and, for terms, to carry the
// URL in val1.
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

// data carries per-field messages for -32005, or the method name for -32601.
QJsonObject error(int code, const QString &message, const QJsonValue &data)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), QStringLiteral("1")},
            {QStringLiteral("error"),
             QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message},
                         {QStringLiteral("data"), data}}}};
}

// The texts of the service in English and German.
struct Texts {
    QString accountType, demo, real, firstName, lastName, email, emailHint, password, birthDate, country,
        germany, unitedKingdom, unitedStates, phone, newsletter, terms, termsLink, correct, emailUsed, emailMalformed;
};

// Both tables are built once; any language starting with "de" in any case, such as "de", "DE-at"
// or "deutsch", gets German, and anything else, including an empty string, gets English.
const Texts &textsFor(const QString &language)
{
    static const Texts english{
        QStringLiteral("Account type"), QStringLiteral("Demo"), QStringLiteral("Real"),
        QStringLiteral("First name"), QStringLiteral("Last name"), QStringLiteral("E-mail"),
        QStringLiteral("Your login and password are sent here"), QStringLiteral("Password"),
        QStringLiteral("Date of birth"), QStringLiteral("Country"), QStringLiteral("Germany"),
        QStringLiteral("United Kingdom"), QStringLiteral("United States"), QStringLiteral("Phone"),
        QStringLiteral("Send me market news"), QStringLiteral("I accept the terms of business"),
        QStringLiteral("Terms of business"), QStringLiteral("Please correct the marked fields."),
        QStringLiteral("This e-mail address is already used."), QStringLiteral("This is not a valid e-mail address.")};
    static const Texts german{
        QStringLiteral("Kontotyp"), QStringLiteral("Demo"), QStringLiteral("Echt"),
        QStringLiteral("Vorname"), QStringLiteral("Nachname"), QStringLiteral("E-Mail"),
        QStringLiteral("Ihr Login und Ihr Passwort werden hierher gesendet"), QStringLiteral("Passwort"),
        QStringLiteral("Geburtsdatum"), QStringLiteral("Land"), QStringLiteral("Deutschland"),
        QStringLiteral("Vereinigtes Königreich"), QStringLiteral("Vereinigte Staaten"), QStringLiteral("Telefon"),
        QStringLiteral("Marktnachrichten per E-Mail erhalten"), QStringLiteral("Ich akzeptiere die Geschäftsbedingungen"),
        QStringLiteral("Geschäftsbedingungen"), QStringLiteral("Bitte korrigieren Sie die markierten Felder."),
        QStringLiteral("Diese E-Mail-Adresse wird bereits verwendet."),
        QStringLiteral("Dies ist keine gültige E-Mail-Adresse.")};
    return language.startsWith(u"de", Qt::CaseInsensitive) ? german : english;
}

// What is wrong with the e-mail member, or empty.
QString emailProblem(const QJsonObject &fields, const Texts &texts)
{
    const QJsonValue value = fields.value(QStringLiteral("email"));
    // A missing or non-string email member counts as no problem, so pages before the e-mail page
    // pass this check.
    if (!value.isString())
        return {};
    static const QRegularExpression wellFormed(QStringLiteral(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$)"));
    const QString email = value.toString();
    if (!wellFormed.match(email).hasMatch())
        return texts.emailMalformed;
    // Checked after the format, so a malformed address with this prefix gets the malformed
    // message.
    if (email.startsWith(QLatin1StringView(DemoRegistration::kUsedEmailPrefix)))
        return texts.emailUsed;
    return {};
}

const char kTerms[] = "<!DOCTYPE html><html><head><title>Terms of business</title></head><body>"
                      "<h2>Terms of business (demo)</h2><p>This demo account trades play money only.</p>"
                      "<p>There is nothing to sign: tick the box and go on.</p></body></html>";

} // namespace

DemoRegistration::DemoRegistration(TestServer &Server) : m_server(Server)
{
    // The handler captures this, so the object must outlive the server's use of the route.
    m_server.route("POST", QStringLiteral("/registration"), [this](const httplib::Request &req, httplib::Response &res) {
        res.set_content(Answer(QByteArray::fromStdString(req.body)).toStdString(), "application/json");
    });
    m_server.serveBytes(QStringLiteral("/terms.html"), QByteArray(kTerms), "text/html; charset=utf-8");
}

QByteArray DemoRegistration::Answer(const QByteArray &RequestBody)
{
    const QJsonDocument request = QJsonDocument::fromJson(RequestBody);
    // Invalid JSON, or JSON that is not an object (such as an array), gets the -32700 parse error.
    const QJsonObject body =
        request.isObject() ? answer(request.object()) : error(-32700, QStringLiteral("Parse error"), QJsonValue());
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QJsonObject DemoRegistration::answer(const QJsonObject &Request)
{
    // Missing members become empty strings or objects, so a request without a method gets -32601
    // with an empty string as its data.
    const QString method = Request.value(QStringLiteral("method")).toString();
    const QJsonObject params = Request.value(QStringLiteral("params")).toObject();
    const QJsonObject fields = params.value(QStringLiteral("fields")).toObject();
    QString language;
    {
        // "registrate" names no language: the conversation's stays.
        const std::lock_guard guard(m_lock);
        // The language changes only when params names one; the lock guards m_language against
        // requests handled at the same time.
        if (params.contains(QStringLiteral("language")))
            m_language = params.value(QStringLiteral("language")).toString();
        language = m_language;
    }
    const Texts &texts = textsFor(language);
    if (method == u"fields" || method == u"registrate") {
        // A bad address gives -32005 with data {"email": message} instead of a result.
        if (const QString problem = emailProblem(fields, texts); !problem.isEmpty())
            return error(-32005, texts.correct, QJsonObject{{QStringLiteral("email"), problem}});
    }
    if (method == u"fields")
        return result(fieldsResult(fields, language));
    if (method == u"registrate")
        return result(credentials(fields));
    return error(-32601, QStringLiteral("Method not found"), method);
}

QJsonObject DemoRegistration::fieldsResult(const QJsonObject &Fields, const QString &Language) const
{
    const Texts &T = textsFor(Language);
    QJsonArray page;
    bool completed = false;
    // The page depends on what is filled: nothing gives the account type, fields without email
    // give name, e-mail and password, and fields with email give the last page, marked completed.
    // For example, {"account_type":"demo"} leads to the second page.
    if (Fields.isEmpty()) {
        page.append(field(QStringLiteral("account_type"), T.accountType, QStringLiteral("ARRAY"), true,
                          options({{QStringLiteral("demo"), T.demo}, {QStringLiteral("real"), T.real}})));
    } else if (!Fields.contains(QStringLiteral("email"))) {
        page.append(field(QStringLiteral("first_name"), T.firstName, QStringLiteral("ALPHA"), true));
        page.append(field(QStringLiteral("last_name"), T.lastName, QStringLiteral("ALPHA"), true));
        page.append(field(QStringLiteral("email"), T.email, QStringLiteral("EMAIL"), true, QString(),
                          T.emailHint));
        page.append(field(QStringLiteral("password"), T.password, QStringLiteral("PASSWORD"), true));
    } else {
        page.append(field(QStringLiteral("birth_date"), T.birthDate, QStringLiteral("DATE"), true));
        page.append(field(QStringLiteral("country"), T.country, QStringLiteral("ARRAY"), true,
                          options({{QStringLiteral("DE"), T.germany},
                                   {QStringLiteral("GB"), T.unitedKingdom},
                                   {QStringLiteral("US"), T.unitedStates}})));
        page.append(field(QStringLiteral("phone"), T.phone, QStringLiteral("NUMERIC"), false));
        page.append(field(QStringLiteral("newsletter"), T.newsletter, QStringLiteral("YES_NO"), false));
        // The only option holds the server's absolute URL of the terms page, with the link text.
        page.append(field(QStringLiteral("terms"), T.terms,
                          QStringLiteral("LOCAL_BOOLEAN_WITH_URL"), true,
                          options({{m_server.url(QStringLiteral("/terms.html")), T.termsLink}})));
        // A hidden field whose value "loader" comes back with the submitted form.
        page.append(field(QStringLiteral("source"), QString(), QStringLiteral("HIDDEN"), false, QStringLiteral("loader")));
        completed = true;
    }
    return {{QStringLiteral("completed"), completed}, {QStringLiteral("fields"), page}};
}

// Ignores the submitted fields; each call uses the next account number, so number 3 yields login
// demo3 and password pw21x.
QJsonObject DemoRegistration::credentials(const QJsonObject &)
{
    const int account = m_nextAccount++;
    return {{QStringLiteral("LOGIN"), QStringLiteral("demo%1").arg(account)},
            {QStringLiteral("PASSWORD"), QStringLiteral("pw%1x").arg(account * 7)},
            {QStringLiteral("SCHEMA"), QStringLiteral("demo")}};
}
